// The codec tests run with a per-user store of their own: XDG_CONFIG_HOME points at a temporary
// folder before anything opens the store, so the decoders' settings tests never touch the user's.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TestSupport.h"

int main(int argc, char** argv) {
    tessaly::test::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
