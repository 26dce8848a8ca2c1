// The update check against a loopback server: offered only for a newer version, silent on every
// failure, and an accepted update installed without a restart.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "ComponentsTestSupport.h"
#include "DownloadSpy.h"
#include "TestHttpServer.h"
#include "components/ComponentsContext.h"
#include "components/InstallerScript.h"
#include "components/UpdateCheck.h"
#include "model/ExitCommand.h"
#include "resources/StringTable.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

using Kind = RecordingFrontEnd::Kind;
using Mode = TestHttpServer::Mode;
using namespace std::chrono_literals;

constexpr char kVersionFile[] = "/Tessaly/Tessaly_VI1.txt";

// Writes the file as the server would publish it. MS holds the first two version numbers and LS
// the last two, 16 bits each, so "0x20005" and "0" mean 2.5.0.0. The numbers are passed as text so
// that cases can mix decimal and hexadecimal.
QByteArray versionFile(const char* ms, const char* ls, const QString& path = {}) {
    return QByteArray("[Tessaly_VI1]\r\nFileVersionMS=") + ms + "\r\nFileVersionLS=" + ls +
           "\r\nPath=" + path.toUtf8() + "\r\n";
}

// Gives each test its own server, temporary folders, signing key and recording front end, all
// reached by the check through context_. The context holds a plain pointer to frontEnd_, so it is
// declared after it and destroyed first.
class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        context_.frontEnd = &frontEnd_;
        context_.serverAddress = server_.base().toStdString();
        context_.tempFolder = temp_.path().string() + "/";
        // The check trusts the test's own key instead of the built-in one, so installers signed
        // with key_ are accepted.
        context_.publicKey = key_.publicKey();
        // Short enough that a stalled download gives up by itself well within the 10 seconds that
        // check() waits.
        context_.stallTimeout = 1s;
        setOwnVersion(FileVersion::of(1, 1, 5, 0));
        // Clears the exit command, so that a test which expects none is not misled by one set
        // before it.
        SetExitCommand("", {});
    }

    // The check reads the running version from the file at programPath, so a test changes its own
    // version by putting another copy there. With nullopt the copy carries no version note.
    void setOwnVersion(std::optional<FileVersion> version) {
        context_.programPath = program_.file("tessaly");
        copyModule(componentDoublePath(), context_.programPath, version);
    }

    // Runs the check to its end; false when it did not end in time.
    bool check() {
        // The callback writes to this local by reference, so after a timeout the test has to stop,
        // which is why callers use ASSERT_TRUE.
        bool finished = false;
        CheckForUpdate(context_, [&] { finished = true; });
        return waitFor([&] { return finished; }, 10s);
    }

    TempDir temp_, program_;
    SigningKey key_;
    TestHttpServer server_;
    RecordingFrontEnd frontEnd_;
    ComponentsContext context_;
};

// Every case serves one version file and declines the question if it comes. The failing cases
// mostly announce 0x7FFF0000, that is 32767.0, so if the failure were overlooked the offer would
// appear and the test would notice.
TEST_F(UpdateCheck, OffersOnlyANewerVersionAndIsSilentOnEveryFailure) {
    struct Case {
        const char* what;
        std::function<void(TestHttpServer&)> serve;
        std::optional<FileVersion> own;
        bool offered;
    };
    const FileVersion own = FileVersion::of(1, 1, 5, 0);
    const Case cases[] = {
        {"1.2.0.0 over 1.1.5.0",
         [](auto& s) { s.serve(kVersionFile, versionFile("0x10002", "0")); }, own, true},
        {"1.1.9.0 over 1.2.0.0",
         [](auto& s) { s.serve(kVersionFile, versionFile("0x10001", "0x90000")); },
         FileVersion::of(1, 2, 0, 0), false},
        {"equal", [](auto& s) { s.serve(kVersionFile, versionFile("65537", "327680")); }, own,
         false},
        {"build greater", [](auto& s) { s.serve(kVersionFile, versionFile("65537", "0x50001")); },
         own, true},
        {"older", [](auto& s) { s.serve(kVersionFile, versionFile("1", "0")); }, own, false},
        {"no section", [](auto& s) { s.serve(kVersionFile, "FileVersionMS=0x7FFF0000\n"); }, own,
         false},
        {"garbage", [](auto& s) { s.serve(kVersionFile, QByteArray("\x89PNG\r\n\x1A\n\0\0", 10)); },
         own, false},
        {"404", [](auto& s) { s.serveStatus(kVersionFile, 404, "Not Found"); }, own, false},
        {"error page with a version",
         [](auto& s) { s.serveStatus(kVersionFile, 500, "Internal Server Error"); }, own, false},
        {"stalled",
         [](auto& s) { s.serve(kVersionFile, versionFile("0x7FFF0000", "0"), Mode::Stall, 20); },
         own, false},
        {"closed early",
         [](auto& s) { s.serve(kVersionFile, versionFile("0x7FFF0000", "0"), Mode::Cut, 40); }, own,
         false},
        {"far too long",
         [](auto& s) {
             // The keys stand at the front and are valid, so it is the size alone that has to rule
             // this file out.
             s.serve(kVersionFile, versionFile("0x7FFF0000", "0") + QByteArray(100000, ' '));
         },
         own, false},
        {"program without a version note",
         [](auto& s) { s.serve(kVersionFile, versionFile("0x7FFF0000", "0")); }, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server per case keeps requests() down to this case's own and drops the routes of
        // the case before.
        TestHttpServer server;
        c.serve(server);
        context_.serverAddress = server.base().toStdString();
        setOwnVersion(c.own);
        frontEnd_.boxes.clear();
        frontEnd_.answers = {false};
        DownloadSpy spy;

        ASSERT_TRUE(check());
        // Exactly one request: a failed check is not repeated, and a declined offer fetches
        // neither installer nor signature.
        EXPECT_EQ(server.requests(), QStringList{kVersionFile});
        if (c.offered) {
            ASSERT_EQ(frontEnd_.boxes.size(), 1u);
            EXPECT_EQ(frontEnd_.boxes[0].kind, Kind::Question);
            EXPECT_EQ(frontEnd_.boxes[0].text, loadString(sid::kNewerVersion).toStdString());
        } else {
            EXPECT_TRUE(frontEnd_.boxes.empty());
            // No question used up the prepared answer, so it is dropped instead of being left for
            // the check after the loop.
            frontEnd_.answers.clear();
        }
        EXPECT_EQ(spy.dialogsShown, 0);  // declined or not offered: nothing downloaded
        EXPECT_TRUE(tslyEntries(temp_.path()).empty());
    }

    // No server at all.
    QTcpServer probe;
    // Listening and closing again yields a port that was free a moment ago, so nobody answers
    // there.
    probe.listen(QHostAddress::LocalHost, 0);
    context_.serverAddress =
        QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()).toStdString();
    probe.close();
    frontEnd_.boxes.clear();
    ASSERT_TRUE(check());
    EXPECT_TRUE(frontEnd_.boxes.empty());
}

// Follows an accepted offer to its end: question, download of the installer and its .sig, script
// in the temporary folder, exit command, request to close. The version file has to be served last
// because its Path needs the installer's full address, and the port is known only at run time.
TEST_F(UpdateCheck, AnAcceptedUpdateIsInstalledWithoutRestart) {
    const QByteArray installer = "#!/bin/sh\necho installing Tessaly 2.5\n";
    server_.serve("/Tessaly/tessaly-2.5.0.sh", installer);
    server_.serve("/Tessaly/tessaly-2.5.0.sh.sig", key_.sign(installer));
    server_.serve(kVersionFile,
                  versionFile("0x20005", "0", server_.base() + "/Tessaly/tessaly-2.5.0.sh"));
    frontEnd_.answers = {true};
    DownloadSpy spy;

    ASSERT_TRUE(check());
    ASSERT_EQ(frontEnd_.boxes.size(), 1u);  // the question; no notice for an update
    EXPECT_EQ(frontEnd_.boxes[0].text, loadString(sid::kNewerVersion).toStdString());
    EXPECT_EQ(frontEnd_.closeRequests, 1);
    // One folder for the download and one script beside it share the name TSLY0000; nothing else
    // may be left in the temporary folder.
    EXPECT_EQ(tslyEntries(temp_.path()), (std::vector<std::string>{"TSLY0000", "TSLY0000.sh"}));
    const std::string folder = context_.tempFolder + "TSLY0000";
    const std::string script = context_.tempFolder + "TSLY0000.sh";
    std::string expected;
    // The expected script comes from the same function the program uses, so this checks the
    // arguments and not the wording. The false asks for no restart of the program.
    for (const std::string& line : installerScriptLines({folder + "/tessaly-2.5.0.sh"}, false,
                                                        context_.programPath, folder, script))
        expected += line + "\n";
    EXPECT_EQ(readFile(script), expected);
    // The program's path was passed in, yet without a restart it must not appear in the script.
    EXPECT_EQ(expected.find(context_.programPath), std::string::npos);
    EXPECT_EQ(exitCommand().program, "/bin/sh");
}

// An announced version with an empty Path is still newer, so the question comes first and the
// failure only after the user agrees. Nothing may remain of the attempt: no temporary entries, no
// exit command and no request to close.
TEST_F(UpdateCheck, AnOfferWithoutAnAddressStillAsksAndThenFailsToOpenIt) {
    server_.serve(kVersionFile, versionFile("0x20005", "0"));
    frontEnd_.answers = {true};
    DownloadSpy spy;
    ASSERT_TRUE(check());
    ASSERT_EQ(frontEnd_.boxes.size(), 2u);
    EXPECT_EQ(frontEnd_.boxes[0].kind, Kind::Question);
    EXPECT_EQ(frontEnd_.boxes[1].kind, Kind::Error);
    // The address is empty, so nothing stands between "opening " and the full stop.
    EXPECT_EQ(frontEnd_.boxes[1].text, "Error 0x80004005 occurred. Error opening .");
    EXPECT_EQ(spy.dialogsShown, 1);
    EXPECT_TRUE(tslyEntries(temp_.path()).empty());
    EXPECT_TRUE(exitCommand().empty());
    EXPECT_EQ(frontEnd_.closeRequests, 0);
}

}  // namespace
}  // namespace tessaly::test
