// The component check and the installer runner end to end against a loopback server: the
// question, the downloads, the signature check, the script and the close request; and every way
// the installation stops before anything could run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ComponentsTestSupport.h"
#include "DownloadSpy.h"
#include "TestHttpServer.h"
#include "components/ComponentCheck.h"
#include "components/ComponentsContext.h"
#include "components/InstallComponents.h"
#include "components/InstallerScript.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "model/ExitCommand.h"
#include "resources/StringTable.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using Kind = RecordingFrontEnd::Kind;
using Mode = TestHttpServer::Mode;
using namespace std::chrono_literals;

// The part after the last slash also becomes the file name in the work folder, so
// /codecs/lameDS-3.98.2.exe is expected there as lameDS-3.98.2.exe.
constexpr char kX264[] = "/codecs/x264vfw_17_1145bm_18747.exe";
constexpr char kLame[] = "/codecs/lameDS-3.98.2.exe";

// The first two lines form a small shell script that echoes the given name, so the two installers
// differ and a signature made for one does not fit the other. The filler that follows is one long
// shell comment.
QByteArray installerBytes(const char* name) {
    QByteArray data = QByteArray("#!/bin/sh\necho ") + name + "\n";
    data += QByteArray(150000, '#');  // long enough to show progress
    return data;
}

// The real modules without x264 and LAME, a loopback server with their signed installers, a
// scratch temporary folder and a context tying them together.
class Fixture : public ::testing::Test {
  protected:
    // The order matters: the modules are linked before the registry loads their folder, and the
    // signatures are made before serveInstallers() hands them to the server. The context gets the
    // public half of the key that signed, so unchanged installers verify.
    void SetUp() override {
        linkRealPlugins(plugins_.path(), {"x264.so", "lame.so"});
        loadPlugins(registry_, {plugins_.path().string()});
        x264_ = installerBytes("x264");
        lame_ = installerBytes("lame");
        // The signature covers the exact bytes served, so a test that alters a single byte of the
        // installer makes the check fail.
        x264Signature_ = key_.sign(x264_);
        lameSignature_ = key_.sign(lame_);
        serveInstallers(server_);
        context_.frontEnd = &frontEnd_;
        context_.serverAddress = server_.base().toStdString();
        // The trailing slash is required: temp() appends names to this string without a separator
        // of its own.
        context_.tempFolder = temp_.path().string() + "/";
        context_.programPath = "/opt/tessaly/bin/tessaly";
        context_.publicKey = key_.publicKey();
        // This leaves ample time for a download that a test holds back on purpose; the test of
        // stalled downloads lowers it to one second.
        context_.stallTimeout = 10s;
        context_.probes.registry = &registry_;
        // The exit command is reached through free functions and is not part of the fixture, so a
        // command left by an earlier test would otherwise still be seen here.
        SetExitCommand("", {});
    }

    // Both installers and their signatures.
    void serveInstallers(TestHttpServer& server) const {
        // A signature is served under the installer's own path with .sig appended. Tests replace
        // or remove one of these four entries to break one step.
        server.serve(kX264, x264_);
        server.serve(QString(kX264) + ".sig", x264Signature_);
        server.serve(kLame, lame_);
        server.serve(QString(kLame) + ".sig", lameSignature_);
    }

    // The check of X264-MKV, answered Yes, against `server` serving the installers as changed by
    // `change`.
    bool checkAgainst(TestHttpServer& server, const std::function<void(TestHttpServer&)>& change) {
        // The intact files go in first and the change is applied on top, so a case spoils one
        // entry and everything else still verifies. The context must then point at the case's own
        // server, not at the fixture's.
        serveInstallers(server);
        change(server);
        context_.serverAddress = server.base().toStdString();
        // The fixture is shared by the cases of a table. Without clearing, error boxes of earlier
        // cases would be counted again, and the answers are set anew because each check asks its
        // question once more.
        frontEnd_.boxes.clear();
        frontEnd_.answers = {true};
        return CheckFormatComponents(4, context_);
    }

    std::string temp(const std::string& name) const { return context_.tempFolder + name; }

    // Nothing of an installation is left and nothing is set to run.
    void expectNothingArranged() {
        // The four checks cover the separate traces an installation can leave: files in the
        // temporary folder, the command to run at exit, the request to close and the notice.
        EXPECT_TRUE(tslyEntries(temp_.path()).empty());
        EXPECT_TRUE(exitCommand().empty());
        EXPECT_EQ(frontEnd_.closeRequests, 0);
        EXPECT_TRUE(frontEnd_.ofKind(Kind::Notice).empty());
    }

    // Members are destroyed in reverse order, so the context, which points at the registry and the
    // front end, goes before both, and the plugin folder outlives the registry loaded from it.
    TempDir plugins_, temp_;
    FilterRegistry registry_;
    SigningKey key_;
    TestHttpServer server_;
    QByteArray x264_, lame_, x264Signature_, lameSignature_;
    RecordingFrontEnd frontEnd_;
    ComponentsContext context_;
};

TEST_F(Fixture, YesDownloadsVerifiesWritesTheScriptAndAsksToClose) {
    // These two folders occupy the numbers 0000 and 0001, which pushes the work folder to
    // TSLY0002. Script names end in .sh and do not collide with them, so the script still gets
    // 0000.
    fs::create_directory(temp("TSLY0000"));
    fs::create_directory(temp("TSLY0001"));
    frontEnd_.answers = {true};
    // The first installer comes in two halves; the second half follows once the bar has shown
    // the first.
    server_.serve(kX264, x264_, Mode::Hold, x264_.size() / 2);
    DownloadSpy spy;
    bool sawHalf = false;
    spy.step = [&](DownloadSpy& s) {
        // One installer counts for 100 steps, so half of the first shows as 50: 75010 of its
        // 150020 bytes. The flag makes sure the server is released once, even if the spy sees the
        // value 50 repeatedly.
        if (!sawHalf && s.progress() == 50) {
            sawHalf = true;
            server_.release();
        }
    };

    EXPECT_TRUE(CheckFormatComponents(4, context_));

    // The question, then the notice, then the close request; no error.
    ASSERT_EQ(frontEnd_.boxes.size(), 2u);
    // Exactly two boxes were asserted above, so checking the kind of both also rules out an error
    // box, and indexing them is valid.
    EXPECT_EQ(frontEnd_.boxes[0].kind, Kind::Question);
    EXPECT_EQ(frontEnd_.boxes[0].text, loadString(sid::kComponentsMissing).toStdString());
    EXPECT_EQ(frontEnd_.boxes[1].kind, Kind::Notice);
    EXPECT_EQ(frontEnd_.boxes[1].text, loadString(sid::kInstallNotice).toStdString());
    EXPECT_EQ(frontEnd_.closeRequests, 1);

    // Downloads in table order with progress over both.
    EXPECT_FALSE(spy.timedOut);
    // Two installers at 100 steps each give 200. The signatures are fetched as well, as the
    // request list below shows, but they do not appear among the started downloads and add nothing
    // to the range.
    EXPECT_EQ(spy.maximum, 200);
    ASSERT_EQ(spy.started.size(), 2u);
    EXPECT_EQ(spy.started[0].second, server_.base() + kX264);
    EXPECT_EQ(spy.started[1].second, server_.base() + kLame);
    EXPECT_TRUE(sawHalf);
    EXPECT_EQ(spy.values.front(), 0);
    EXPECT_EQ(spy.values.back(), 200);
    EXPECT_TRUE(std::is_sorted(spy.values.begin(), spy.values.end()));
    // Each signature is requested directly after its installer, so the second installer is not
    // asked for until the first pair has been fetched.
    EXPECT_EQ(server_.requests(),
              (QStringList{kX264, QString(kX264) + ".sig", kLame, QString(kLame) + ".sig"}));

    // The work folder took the first free number, the script its own.
    const std::string folder = temp("TSLY0002");
    const std::string script = temp("TSLY0000.sh");
    const std::string x264 = folder + "/x264vfw_17_1145bm_18747.exe";
    const std::string lame = folder + "/lameDS-3.98.2.exe";
    EXPECT_EQ(tslyEntries(temp_.path()),
              (std::vector<std::string>{"TSLY0000", "TSLY0000.sh", "TSLY0001", "TSLY0002"}));
    EXPECT_EQ(readFile(x264), x264_.toStdString());
    EXPECT_EQ(readFile(lame), lame_.toStdString());
    struct stat st {};
    ASSERT_EQ(::stat(x264.c_str(), &st), 0);
    // The mask drops the file type bits. The owner needs the execute bit because the script starts
    // the installer directly by its path; group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string expected;
    // The expected text comes from the same function that the program uses, so this comparison
    // proves which arguments were passed and in which order. The wording of the lines is covered
    // by the script's own tests.
    for (const std::string& line :
         installerScriptLines({x264, lame}, true, "/opt/tessaly/bin/tessaly", folder, script))
        expected += line + "\n";
    EXPECT_EQ(readFile(script), expected);
    // The restart line is looked for separately, since the comparison above would also hold if the
    // line builder left it out.
    EXPECT_NE(expected.find("'/opt/tessaly/bin/tessaly' &\n"), std::string::npos);

    ExitCommand command = exitCommand();
    EXPECT_EQ(command.program, "/bin/sh");
    // The process id becomes $1 of the script, whose wait line polls that process until it has
    // ended before the installers start.
    EXPECT_EQ(command.arguments, (std::vector<std::string>{script, std::to_string(::getpid())}));
}

TEST_F(Fixture, NothingRunsAndNothingIsLeftWhenAnInstallerDoesNotVerify) {
    // Declared ahead of the table because a case captures it by reference and signs with it later,
    // when the case runs.
    SigningKey otherKey;
    struct Case {
        const char* what;
        std::function<void(TestHttpServer&)> change;
        // The result code the single error box must carry: a signature that does not fit gives
        // TRUST_E_BAD_DIGEST in five cases, while one that cannot be found gives
        // TRUST_E_NOSIGNATURE.
        HRESULT hr;
    };
    const Case cases[] = {
        {"installer changed",
         [&](TestHttpServer& s) { s.serve(kX264, x264_.left(x264_.size() - 1) + "!"); },
         TRUST_E_BAD_DIGEST},
        {"second installer changed", [&](TestHttpServer& s) { s.serve(kLame, lame_ + "\n"); },
         TRUST_E_BAD_DIGEST},
        {"signature changed",
         [&](TestHttpServer& s) {
             QByteArray signature = x264Signature_;
             // Flipping one bit keeps the length of the signature, so this case fails on content
             // alone; the truncated signature below covers the length.
             signature[3] = char(signature[3] ^ 0x40);
             s.serve(QString(kX264) + ".sig", signature);
         },
         TRUST_E_BAD_DIGEST},
        {"signature truncated",
         [&](TestHttpServer& s) { s.serve(QString(kLame) + ".sig", lameSignature_.left(32)); },
         TRUST_E_BAD_DIGEST},
        {"signed with another key",
         [&](TestHttpServer& s) { s.serve(QString(kX264) + ".sig", otherKey.sign(x264_)); },
         TRUST_E_BAD_DIGEST},
        {"no signature", [&](TestHttpServer& s) { s.remove(QString(kLame) + ".sig"); },
         TRUST_E_NOSIGNATURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case keeps the change made by one from reaching the next.
        TestHttpServer server;
        EXPECT_FALSE(checkAgainst(server, c.change));
        ASSERT_EQ(frontEnd_.ofKind(Kind::Error).size(), 1u);
        EXPECT_EQ(frontEnd_.ofKind(Kind::Error)[0].hr, c.hr);
        // Here even an installer that was fetched completely, or had already verified, must be
        // gone again. A download that fails differs, as the next test shows.
        expectNothingArranged();
    }
}

TEST_F(Fixture, AFailedOrCancelledDownloadLeavesNothing) {
    // Only x264 is missing in this installation, so the work folder holds one download at most.
    TempDir plugins;
    linkRealPlugins(plugins.path(), {"x264.so"});
    FilterRegistry registry;
    loadPlugins(registry, {plugins.path().string()});
    context_.probes.registry = &registry;
    // The two stalled cases have to wait this time out in full, so it is kept short.
    context_.stallTimeout = 1s;

    struct Case {
        const char* what;
        std::function<void(TestHttpServer&)> change;
        bool cancel;
        HRESULT hr;           // S_OK: no error box
        bool keepsInstaller;  // the installer was fetched before the failure
    };
    // The signature is requested after its installer, so a failure at the signature finds a
    // complete installer on disk, while a failure at the installer itself leaves no file and no
    // folder.
    const Case cases[] = {
        {"404", [](TestHttpServer& s) { s.serveStatus(kX264, 404, "Not Found"); }, false,
         INET_E_DOWNLOAD_FAILURE, false},
        {"stalled", [&](TestHttpServer& s) { s.serve(kX264, x264_, Mode::Stall, 5000); }, false,
         HresultFromWin32(kErrorTimeout), false},
        {"signature stalled",
         [&](TestHttpServer& s) {
             s.serve(QString(kX264) + ".sig", x264Signature_, Mode::Stall, 10);
         },
         false, HresultFromWin32(kErrorTimeout), true},
        {"signature cut short",
         [&](TestHttpServer& s) {
             s.serve(QString(kX264) + ".sig", x264Signature_, Mode::Cut, 10);
         },
         false, INET_E_DOWNLOAD_FAILURE, true},
        {"cancelled", [&](TestHttpServer& s) { s.serve(kX264, x264_, Mode::Hold, 5000); }, true,
         S_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer server;
        DownloadSpy spy;
        if (c.cancel)
            spy.step = [&](DownloadSpy& s) {
                // The click waits until the installer's file exists. Cancelling then hits a
                // download in progress, and the later check proves that the partial file and its
                // folder were removed.
                if (!tslyEntries(temp_.path()).empty() &&
                    fs::exists(temp("TSLY0000/x264vfw_17_1145bm_18747.exe")))
                    s.clickCancel();
            };
        EXPECT_FALSE(checkAgainst(server, c.change));
        EXPECT_FALSE(spy.timedOut);
        // Cancelling makes the check return false just as a failure does, but without an error
        // box.
        if (c.hr == S_OK) {
            EXPECT_TRUE(frontEnd_.ofKind(Kind::Error).empty());
        } else {
            ASSERT_EQ(frontEnd_.ofKind(Kind::Error).size(), 1u);
            EXPECT_EQ(frontEnd_.ofKind(Kind::Error)[0].hr, c.hr);
        }
        if (c.keepsInstaller) {
            // A file fetched before a failure stays where it was fetched, and so does its folder;
            // nothing is set to run.
            EXPECT_EQ(tslyEntries(temp_.path()), std::vector<std::string>{"TSLY0000"});
            EXPECT_TRUE(fs::exists(temp("TSLY0000/x264vfw_17_1145bm_18747.exe")));
            EXPECT_TRUE(exitCommand().empty());
            EXPECT_EQ(frontEnd_.closeRequests, 0);
            // Without this the next case would find number 0000 taken, and its checks of the
            // temporary folder would see the leftovers of this one.
            fs::remove_all(temp("TSLY0000"));
        } else {
            expectNothingArranged();
        }
    }
}

TEST_F(Fixture, AnUnusableTemporaryFolderIsReportedBeforeAnyDownload) {
    // The folder is named but not created. It would lie inside the real temporary folder, so
    // expectNothingArranged() also notices if something creates it after all.
    context_.tempFolder = temp("no such folder/");
    frontEnd_.answers = {true};
    DownloadSpy spy;
    EXPECT_FALSE(CheckFormatComponents(4, context_));
    // No dialog and no request to the server together show that the work folder is made before the
    // first download starts.
    EXPECT_EQ(spy.dialogsShown, 0);
    ASSERT_EQ(frontEnd_.ofKind(Kind::Error).size(), 1u);
    EXPECT_EQ(frontEnd_.ofKind(Kind::Error)[0].hr, HresultFromWin32(kErrorPathNotFound));
    EXPECT_TRUE(server_.requests().empty());
    expectNothingArranged();
}

TEST_F(Fixture, AnEmptyListAsksNothing) {
    // With nothing to install the call counts as success, although both the restart flag and a
    // notice text are passed.
    EXPECT_TRUE(
        InstallComponents({}, sid::kComponentsMissing, true, sid::kInstallNotice, context_));
    EXPECT_TRUE(frontEnd_.boxes.empty());
    expectNothingArranged();
}

}  // namespace
}  // namespace tessaly::test
