// tessaly-cli convert --log writes the same start records as the desktop program: the machine's
// inventory and the program's own fingerprint, then the components' inventory, before the
// conversion's trace records, and the end of the log at exit.
#include <gtest/gtest.h>

#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

TEST(LogRecords, CommandLineConversionStartsWithTheInventory) {
    privateConfigHome();
    test::TempDir dir;
    std::string log = dir.file("run.xml");
    CliResult r = runCli({"convert", "--format", "XVID-AVI", "-o", dir.path().string(), "--log",
                          log, sourceLetterbox235()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::string text = test::readFile(log);
    std::vector<std::string> order = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Log application=\"Tessaly\" timestamp=\"",
        "\r\n   <SystemInfo>\r\n      <SystemVersion major=\"",
        "\r\n   <FileInfo path=\"" + cliPath() + "\">\r\n",
        "\r\n   <Drivers32>\r\n",
        "<Driver32 name=\"xvid\">",
        "<Driver32 name=\"libxvidcore.so",
        "\r\n   <RegFilterCategories>\r\n",
        "<RegFilter name=\"Xvid MPEG-4 Codec\"",
        "<Trace context=\"StartConvert\" mode=\"1\"",
        "</Log>\r\n",
    };
    size_t at = 0;
    for (const std::string& piece : order) {
        size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << piece;
        at = found + piece.size();
    }
}

}  // namespace
}  // namespace tessaly::e2e
