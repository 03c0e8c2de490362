// SPDX-License-Identifier: GPL-3.0-or-later
// main() of the widget tests: a QApplication, off screen unless the caller chose a platform
// (ctest lists the cases without the tests' environment, where there may be no display).

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
