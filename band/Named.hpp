// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quendal::band {

// The widget, given the object name that tests and the settings find it by.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace quendal::band
