// `cmake --install` of the build tree into a scratch prefix: every program, library, component
// module and desktop file lands in its place, and the installed programs run from there and find
// their components without any help from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/TestSupport.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST(Install, EverythingInItsPlaceAndRunningFromThere) {
    test::TempDir prefix;
    test::CommandResult installed =
        test::runCommand({env("CMAKE_COMMAND"), "--install", env("TESSALY_BINARY_DIR"), "--prefix",
                          prefix.path().string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.output << installed.errors;
    const fs::path& p = prefix.path();
    for (const char* file :
         {"bin/tessaly", "bin/tessaly-cli", "bin/pigeonet", "bin/libmapi32.so",
          "lib/tessaly/libtessaly_platform.so", "lib/tessaly/libtessaly_mediakit.so",
          "lib/tessaly/plugins/avformat.so", "lib/tessaly/plugins/avcodec.so",
          "lib/tessaly/plugins/xvid.so", "lib/tessaly/plugins/x264.so",
          "lib/tessaly/plugins/lame.so", "lib/tessaly/plugins/render.so",
          "share/applications/tessaly.desktop", "share/icons/hicolor/scalable/apps/tessaly.svg",
          "share/doc/tessaly/tessaly.html"})
        EXPECT_TRUE(fs::exists(p / file)) << file;
    std::string desktop = test::readFile((p / "share/applications/tessaly.desktop").string());
    EXPECT_NE(desktop.find("\nExec=tessaly %F\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nIcon=tessaly\n"), std::string::npos);
    EXPECT_NE(desktop.find("MimeType=video/"), std::string::npos);

    // The installed command-line program reads a clip with the installed components only.
    ::unsetenv("TESSALY_PLUGIN_PATH");
    std::string clip =
        test::ensureFixture("install_probe_clip_v1.mkv",
                            {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    test::CommandResult probed =
        test::runCommand({(p / "bin/tessaly-cli").string(), "probe", clip});
    EXPECT_EQ(probed.exitCode, 0) << probed.errors;
    EXPECT_NE(probed.output.find("\nwidth=320\nheight=240\n"), std::string::npos) << probed.output;
}

}  // namespace
}  // namespace tessaly
