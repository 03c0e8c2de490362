// SPDX-License-Identifier: GPL-3.0-or-later
#include "band/PanelBandButton.hpp"

#include <QPushButton>
#include <QShortcut>

#include "panel/PanelExtensions.hpp"

namespace quendal::band {

// Puts a "Band" button and a Ctrl+B shortcut on the panel's window and passes both on as the one
// signal Requested.
PanelBandButton::PanelBandButton(QWidget& panelWindow, QObject* parent)
    : QObject(parent), button_(new QPushButton(QStringLiteral("Band"), &panelWindow)) {
    button_->setObjectName(QStringLiteral("BandView"));
    button_->setGeometry(ui::panel_extensions::kBandButton);
    // Keeps Enter in a dialog from pressing this button.
    button_->setAutoDefault(false);
    button_->setToolTip(QStringLiteral("Spectrum and waterfall of the band (Ctrl+B)"));
    // A child added to a window already on screen stays hidden until shown.
    button_->show();
    connect(button_, &QPushButton::clicked, this, &PanelBandButton::Requested);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), &panelWindow);
    connect(shortcut, &QShortcut::activated, this, &PanelBandButton::Requested);
}

}  // namespace quendal::band
