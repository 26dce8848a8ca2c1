// The download dialog against a loopback server: the file names, the progress over the whole
// list, Cancel, and each failure with its one error box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>
#include <filesystem>

#include "ComponentsTestSupport.h"
#include "DownloadSpy.h"
#include "TestHttpServer.h"
#include "components/DownloadDialog.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using Mode = TestHttpServer::Mode;
using namespace std::chrono_literals;

// Makes a body whose neighbouring bytes differ, so a chunk lost, doubled or written at the wrong
// place usually shows in the comparison. The value goes up by 7 and wraps at 256: seed 'a' gives
// 97, 104, 111 and so on, and the pattern repeats after 256 bytes.
QByteArray bytes(int size, char seed) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7);
    return data;
}

// What is left of a run once its dialog is gone. The -1 is neither QDialog::Rejected (0) nor
// QDialog::Accepted (1), so a result that was never set can't pass for either.
struct DialogRun {
    int result = -1;
    std::vector<DownloadDialog::DownloadedFile> files;
};

// Runs one dialog to its end. exec() blocks in an event loop of its own, so a test that must act
// meanwhile sets up a DownloadSpy first and works from its step function. The file list is copied
// out before the dialog is destroyed on return.
DialogRun runDialog(RecordingFrontEnd& frontEnd, const std::vector<std::string>& urls,
                    const std::string& folder, DownloadDialog::Options options = {}) {
    DownloadDialog dialog(nullptr, urls, folder, false, frontEnd, options);
    DialogRun run;
    run.result = dialog.exec();
    run.files = dialog.downloadedFiles();
    return run;
}

// A loopback port nobody listens on (it was free a moment ago).
quint16 unusedPort() {
    // Port 0 lets the system pick a free port. The number is read while the probe still listens;
    // its destructor then closes the socket, so a later connection to that port is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make the result
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// With nothing to fetch the dialog must accept without starting a file, sending a request or
// showing a box. The server and the spy are there only to prove that nothing happened.
TEST(DownloadDialog, AnEmptyListEndsWithOkAtOnce) {
    TestHttpServer server;
    RecordingFrontEnd frontEnd;
    TempDir folder;
    DownloadSpy spy;
    DialogRun run = runDialog(frontEnd, {}, folder.path().string());
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_TRUE(run.files.empty());
    EXPECT_TRUE(spy.started.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(frontEnd.boxes.empty());
}

TEST(DownloadDialog, ThreeFilesProgressOverTheWholeListIntoTheFolder) {
    TestHttpServer server;
    const QByteArray a = bytes(50000, 'a'), b = bytes(80000, 'b'), c = bytes(1000, 'c');
    server.serve("/codecs/A.exe", a);
    // The second body pauses at its half, 40000 of 80000 bytes, so that the test can look at the
    // bar while the file is incomplete. Without the release() in the step function the download
    // would not finish.
    server.serve("/codec/MatroskaSplitter.exe", b, Mode::Hold, b.size() / 2);
    server.serve("/c/d/C.bin", c);
    server.serve("/codecs/A.exe.sig", "signature of A");
    // No signature for the second file; the third's server has one.
    server.serve("/c/d/C.bin.sig", "signature of C");
    const std::vector<std::string> urls = {
        (server.base() + "/codecs/A.exe").toStdString(),
        (server.base() + "/codec/MatroskaSplitter.exe").toStdString(),
        (server.base() + "/c/d/C.bin").toStdString()};

    RecordingFrontEnd frontEnd;
    TempDir folder;
    DownloadSpy spy;
    bool sawHalf = false;
    // Each file takes 100 units of the bar. With one file done and the second half fetched the bar
    // stands at 100 + 50 = 150, and only then is the rest of the body released. The sawHalf flag
    // keeps later ticks from doing this again.
    spy.step = [&](DownloadSpy& s) {
        if (s.started.size() == 2 && s.progress() == 150 && !sawHalf) {
            sawHalf = true;
            s.screenshot("download-dialog");
            server.release();
        }
    };
    DownloadDialog::Options options;
    options.fetchSignatures = true;
    // The folder is passed with a trailing slash here and without one in the other tests; the
    // resulting paths must still equal folder.file(...).
    DialogRun run = runDialog(frontEnd, urls, folder.path().string() + "/", options);

    EXPECT_FALSE(spy.timedOut);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_TRUE(frontEnd.boxes.empty());
    EXPECT_EQ(spy.maximum, 300);
    EXPECT_EQ(spy.progressAtStart, (std::vector<int>{0, 100, 200}));
    EXPECT_TRUE(sawHalf);
    EXPECT_EQ(spy.values.front(), 0);
    EXPECT_EQ(spy.values.back(), 300);
    // The bar may pause but must not go back, not even when a new file starts or a signature is
    // fetched.
    EXPECT_TRUE(std::is_sorted(spy.values.begin(), spy.values.end()));
    ASSERT_EQ(spy.started.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(spy.started[i].first, i);
        EXPECT_EQ(spy.started[i].second.toStdString(), urls[i]);
        EXPECT_EQ(spy.texts[i].toStdString(), "Downloading \"" + urls[i] + "\"");
    }

    ASSERT_EQ(run.files.size(), 3u);
    EXPECT_EQ(run.files[0].path, folder.file("A.exe"));
    EXPECT_EQ(run.files[1].path, folder.file("MatroskaSplitter.exe"));
    EXPECT_EQ(run.files[2].path, folder.file("C.bin"));
    EXPECT_EQ(readFile(folder.file("A.exe")), a.toStdString());
    EXPECT_EQ(readFile(folder.file("MatroskaSplitter.exe")), b.toStdString());
    EXPECT_EQ(readFile(folder.file("C.bin")), c.toStdString());
    // The assertion must come before the dereference below, since the signature is optional and
    // may be empty.
    ASSERT_TRUE(run.files[0].signature);
    EXPECT_EQ(std::string(run.files[0].signature->begin(), run.files[0].signature->end()),
              "signature of A");
    // A signature the server doesn't have is no failure: the file is kept with an empty signature,
    // no box appears and the run is still accepted.
    EXPECT_FALSE(run.files[1].signature);
    ASSERT_TRUE(run.files[2].signature);
    // Each signature is asked for right after its file and before the next file starts. The second
    // signature is requested too, although the server has none.
    EXPECT_EQ(server.requests(),
              (QStringList{"/codecs/A.exe", "/codecs/A.exe.sig", "/codec/MatroskaSplitter.exe",
                           "/codec/MatroskaSplitter.exe.sig", "/c/d/C.bin", "/c/d/C.bin.sig"}));
}

// Without a length no percentage can be worked out, so the bar holds at the start of the file's
// share and jumps when the file is complete. For two files that gives exactly 0, 100, 200.
TEST(DownloadDialog, AnUnknownTotalSizeLeavesTheBarUntilTheNextFile) {
    TestHttpServer server;
    const QByteArray a = bytes(60000, 'x');
    server.serveWithoutLength("/a.bin", a, Mode::Hold, 30000);
    server.serve("/b.bin", "b");
    RecordingFrontEnd frontEnd;
    TempDir folder;
    DownloadSpy spy;
    bool halfWritten = false;
    int duringFirst = -1;
    spy.step = [&](DownloadSpy& s) {
        std::error_code ec;
        // The file may not exist yet. With an error code file_size() then returns its maximum
        // value instead of throwing, so the comparison just fails until 30000 bytes are on disk.
        // This also needs the dialog to write data as it arrives, not at the end.
        if (!halfWritten && fs::file_size(folder.file("a.bin"), ec) == 30000) {
            halfWritten = true;
            duringFirst = s.progress();
            server.release();
        }
    };
    DialogRun run = runDialog(
        frontEnd,
        {(server.base() + "/a.bin").toStdString(), (server.base() + "/b.bin").toStdString()},
        folder.path().string());
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_TRUE(halfWritten);
    EXPECT_EQ(duringFirst, 0);
    EXPECT_EQ(spy.values, (std::vector<int>{0, 100, 200}));
    EXPECT_EQ(readFile(folder.file("a.bin")), a.toStdString());
}

// Cancelling drops the whole list: the finished one.exe is deleted as well as the partial two.exe,
// and no error box is shown. A failure behaves differently and keeps the files before it, as the
// next test checks.
TEST(DownloadDialog, CancelDuringTheSecondFileDeletesTheFirst) {
    TestHttpServer server;
    server.serve("/one.exe", bytes(20000, '1'));
    server.serve("/two.exe", bytes(40000, '2'), Mode::Hold, 10000);
    RecordingFrontEnd frontEnd;
    TempDir folder;
    DownloadSpy spy;
    bool partWritten = false;
    spy.step = [&](DownloadSpy& s) {
        std::error_code ec;
        if (!partWritten && fs::file_size(folder.file("two.exe"), ec) == 10000) {
            // Set before the click, so that a later tick can't press Cancel a second time.
            partWritten = true;
            s.clickCancel();
        }
    };
    DialogRun run = runDialog(
        frontEnd,
        {(server.base() + "/one.exe").toStdString(), (server.base() + "/two.exe").toStdString()},
        folder.path().string());
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_TRUE(partWritten);
    EXPECT_FALSE(spy.timedOut);
    EXPECT_TRUE(run.files.empty());
    EXPECT_TRUE(namesIn(folder.path()).empty());
    EXPECT_TRUE(frontEnd.boxes.empty());
}

TEST(DownloadDialog, EachFailureShowsOneErrorBoxAndKeepsTheFilesBeforeIt) {
    TestHttpServer server;
    const QByteArray big = bytes(100000, 'z');
    server.serve("/first.exe", "first");
    server.serveStatus("/missing.exe", 404, "Not Found");
    server.serveStatus("/broken.exe", 500, "Internal Server Error");
    server.serve("/cut.exe", big, Mode::Cut, 1000);
    server.serve("/stall.exe", big, Mode::Stall, 1000);
    server.serve("/dot/..", "parent");

    const QString refused = QStringLiteral("http://127.0.0.1:%1/x.exe").arg(unusedPort());

    // One way for a download to fail, with the code and text its box must carry. An empty folder
    // means that first.exe is fetched successfully before the failing address.
    struct Case {
        const char* what;
        std::string url;
        std::string folder;  // "" for the test's folder
        HRESULT hr;
        std::string text;  // a part of the box's text
    };
    TempDir root;
    // Only the name is made, never the folder, so the failure comes from storing the file and not
    // from the network.
    const std::string missingFolder = root.file("no such folder");
    // Server errors and a connection closed early share one code, while a stall, a refused
    // connection and a missing folder have their own. Addresses that can't be used, or that give
    // no usable file name, end in E_FAIL. The text is matched as a part, so the wording of network
    // errors that varies by system is left out.
    const Case cases[] = {
        {"404", (server.base() + "/missing.exe").toStdString(), "", INET_E_DOWNLOAD_FAILURE,
         "The server answered \"404 Not Found\" for " + server.base().toStdString() +
             "/missing.exe."},
        {"500", (server.base() + "/broken.exe").toStdString(), "", INET_E_DOWNLOAD_FAILURE,
         "\"500 Internal Server Error\""},
        {"closed early", (server.base() + "/cut.exe").toStdString(), "", INET_E_DOWNLOAD_FAILURE,
         "Downloading " + server.base().toStdString() + "/cut.exe failed: "},
        {"stalled", (server.base() + "/stall.exe").toStdString(), "",
         HresultFromWin32(kErrorTimeout),
         "The download of " + server.base().toStdString() +
             "/stall.exe stopped: no data arrived for 1 second."},
        {"refused", refused.toStdString(), "", INET_E_CANNOT_CONNECT, "failed: "},
        {"not a web address", "ftp://127.0.0.1/x.exe", "", E_FAIL,
         "Error opening ftp://127.0.0.1/x.exe."},
        {"empty address", "", "", E_FAIL, "Error opening ."},
        {"no file name", (server.base() + "/codecs/").toStdString(), "", E_FAIL, "Error opening "},
        {"the parent's name", (server.base() + "/dot/..").toStdString(), "", E_FAIL,
         "Error opening "},
        {"no destination folder", (server.base() + "/first.exe").toStdString(), missingFolder,
         HresultFromWin32(kErrorPathNotFound), "Error copying file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingFrontEnd frontEnd;
        TempDir folder;
        std::string destination = c.folder.empty() ? folder.path().string() : c.folder;
        DownloadDialog::Options options;
        // Keeps the stalled case short, and the expected text "for 1 second" depends on this
        // value.
        options.stallTimeout = 1s;
        options.fetchSignatures = true;
        DownloadSpy spy;
        std::vector<std::string> urls = {(server.base() + "/first.exe").toStdString(), c.url};
        // With a missing destination first.exe would fail itself, so this case fetches just the
        // one file and the check of kept files below is skipped.
        if (!c.folder.empty())
            urls = {c.url};
        DialogRun run = runDialog(frontEnd, urls, destination, options);
        EXPECT_EQ(run.result, QDialog::Rejected);
        // Exactly one box per failure, although first.exe has no signature on the server either.
        // The assertion also guards the access to boxes[0] and, being fatal, ends the whole test
        // rather than this case.
        ASSERT_EQ(frontEnd.boxes.size(), 1u);
        EXPECT_EQ(frontEnd.boxes[0].kind, RecordingFrontEnd::Kind::Error);
        EXPECT_EQ(frontEnd.boxes[0].hr, c.hr);
        EXPECT_NE(frontEnd.boxes[0].text.find(c.text), std::string::npos) << frontEnd.boxes[0].text;
        if (c.folder.empty()) {
            // The file fetched before the failure stays; nothing of the failed one is left.
            ASSERT_EQ(run.files.size(), 1u);
            EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"first.exe"});
        }
    }
}

}  // namespace
}  // namespace tessaly::test
