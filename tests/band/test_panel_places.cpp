// SPDX-License-Identifier: GPL-3.0-or-later
// What the program adds to the panel sits in free space: no two of the panel's visible
// widgets overlap, the designed ones and the extensions together.

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <string>

#include "PresenterFixture.hpp"
#include "panel/PanelExtensions.hpp"

namespace quendal::band::testing {
namespace {

std::string Described(const QWidget& widget) {
    const QRect place = widget.geometry();
    return widget.metaObject()->className() + (" \"" + widget.objectName().toStdString()) +
           "\" at " + std::to_string(place.x()) + "," + std::to_string(place.y()) + " " +
           std::to_string(place.width()) + "x" + std::to_string(place.height());
}

TEST_F(PresenterTest, NoTwoOfThePanelsVisibleWidgetsOverlap) {
    MakePresenter();
    QPushButton* bandButton = presenter->AddPanelButton(panel->window);
    // The rig-control failure line, as the program puts it up when it serves clients.
    auto* remoteStatus = new QLabel(QStringLiteral("a client's failure"), &panel->window);
    remoteStatus->setGeometry(ui::panel_extensions::kRemoteStatus);
    remoteStatus->show();
    panel->window.show();

    std::vector<QWidget*> visible;
    for (QWidget* child : panel->window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The design has an empty 3-pixel label over the F2 preset edit's corner: it draws nothing.
        const auto* label = qobject_cast<QLabel*>(child);
        const bool drawsNothing = label && label->text().isEmpty() && label->pixmap().isNull();
        if (child->isVisibleTo(&panel->window) && !drawsNothing) {
            visible.push_back(child);
        }
    }
    ASSERT_TRUE(std::find(visible.begin(), visible.end(), bandButton) != visible.end());
    ASSERT_TRUE(std::find(visible.begin(), visible.end(), remoteStatus) != visible.end());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        EXPECT_TRUE(panel->window.rect().contains(visible[i]->geometry()))
            << Described(*visible[i]) << " reaches outside the panel";
        for (std::size_t j = i + 1; j < visible.size(); ++j) {
            EXPECT_FALSE(visible[i]->geometry().intersects(visible[j]->geometry()))
                << Described(*visible[i]) << " overlaps " << Described(*visible[j]);
        }
    }
}

}  // namespace
}  // namespace quendal::band::testing
