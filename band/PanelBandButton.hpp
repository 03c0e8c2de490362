// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QPushButton;
class QWidget;

namespace quendal::band {

// The panel's way into the band view: a "Band" button in the panel's free
// space (beside "In4") and Ctrl+B anywhere on the panel. The designed
// controls stay where they are. Both belong to the panel's window.
class PanelBandButton : public QObject {
    Q_OBJECT
public:
    explicit PanelBandButton(QWidget& panelWindow, QObject* parent = nullptr);

    QPushButton* Button() const { return button_; }

signals:
    // The operator asked for the band view.
    void Requested();

private:
    QPushButton* button_;
};

}  // namespace quendal::band
