// The player's window tests run inside a QApplication on a real X server (xvfb-run), with a
// per-user store of their own so that the decoders never read the user's settings.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "support/TestSupport.h"

int main(int argc, char** argv) {
    tessaly::test::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
