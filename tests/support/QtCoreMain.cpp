// SPDX-License-Identifier: GPL-3.0-or-later
// main() of the tests that need Qt's event loop but no widgets: queued signals, processes.

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
