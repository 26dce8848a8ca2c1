// The component tests that show dialogs run inside a QApplication, with per-user folders of
// their own so that neither the user's settings nor plugins are read or written.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "support/TestSupport.h"

int main(int argc, char** argv) {
    tessaly::test::TempDir config, data;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
