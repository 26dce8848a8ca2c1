// The render module's graph and window tests run inside a QApplication (offscreen), with a
// per-user store of their own so that the decoders never read the user's settings.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "support/TestSupport.h"

int main(int argc, char** argv) {
    tessaly::test::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
