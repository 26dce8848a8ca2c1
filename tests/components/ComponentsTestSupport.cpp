/*
 * Helpers for the component tests: a front end that records message boxes and plays back prepared
 * answers, module files copied or linked into scratch folders, installer signatures made with a
 * throwaway key, and a wait that keeps Qt's events running. Copies made by copyModule carry a
 * chosen version or none, and their file names decide which component they play. Failures inside
 * the helpers are mostly reported as GoogleTest failures, so the calling test goes on unless it
 * checks for them.
 */
#include "ComponentsTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/TestSupport.h"

namespace tessaly::test {

namespace fs = std::filesystem;

// The question is recorded before onQuestion runs, and the answer is taken after it, so the
// callback can inspect the box and still queue an answer. A question with no answer left fails the
// test and counts as "no".
bool RecordingFrontEnd::askYesNo(const std::string& text) {
    boxes.push_back({Kind::Question, text});
    if (onQuestion)
        onQuestion();
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text;
        return false;
    }
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingFrontEnd::showNotice(const std::string& text) {
    boxes.push_back({Kind::Notice, text});
}

void RecordingFrontEnd::showErrorBox(HRESULT hr, const std::optional<std::string>& text) {
    boxes.push_back({Kind::Error, errorBoxText(hr, text), hr});
}

std::vector<RecordingFrontEnd::Box> RecordingFrontEnd::ofKind(Kind kind) const {
    std::vector<Box> found;
    for (const Box& box : boxes)
        if (box.kind == kind)
            found.push_back(box);
    return found;
}

std::string componentDoublePath() {
    return COMPONENT_DOUBLE;
}

std::string fakeXvidLibrary(const std::string& version) {
    return std::string(FAKE_XVID_DIR) + "/libfake_xvidcore_" + version + ".so";
}

std::string realPluginFolder() {
    const char* path = std::getenv("TESSALY_PLUGIN_PATH");
    return path ? path : "";
}

// The assertions return from this function only: after a failure no destination file is written,
// but the caller continues.
void copyModule(const std::string& source, const std::string& destination,
                std::optional<FileVersion> version) {
    std::string bytes = readFile(source);
    // The note's fixed information starts with the signature and the structure version.
    static const char kStart[] = "\xBD\x04\xEF\xFE\x00\x00\x01\x00";
    // The length is given explicitly because the pattern contains zero bytes, at which a plain C
    // string would end.
    size_t at = bytes.find(std::string(kStart, 8));
    ASSERT_NE(at, std::string::npos) << source << " has no version note";
    // A second match would leave it open which place is the note, so the pattern must be unique
    // before anything is patched.
    ASSERT_EQ(bytes.find(std::string(kStart, 8), at + 1), std::string::npos);
    if (version) {
        for (int i = 0; i < 4; ++i) {
            // Both halves are stored low byte first, right after the eight matched bytes: an ms of
            // 0x00010002 becomes 02 00 01 00.
            bytes[at + 8 + i] = char(version->ms >> (8 * i));
            bytes[at + 12 + i] = char(version->ls >> (8 * i));
        }
    } else {
        // The note's name comes right before its descriptor; renamed, it is no version note.
        ASSERT_EQ(bytes.compare(at - 8, 8, std::string("Tessaly\0", 8)), 0);
        // The new name has the same eight bytes, terminator included, so nothing after it in the
        // module moves.
        bytes.replace(at - 8, 8, std::string("Unnamed\0", 8));
    }
    writeFile(destination, bytes);
}

// `without` holds full file names, such as "lame.so". The plugin folder must exist, since the
// directory iterator throws otherwise, and so does create_symlink when the link is already there.
void linkRealPlugins(const fs::path& folder, const std::vector<std::string>& without) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(realPluginFolder())) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".so" ||
            std::find(without.begin(), without.end(), name) != without.end())
            continue;
        fs::create_symlink(entry.path(), folder / name);
    }
}

std::vector<std::string> tslyEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("TSLY", 0) == 0)
            names.push_back(name);
    }
    // Directory order is unspecified; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Uses EXPECT because GoogleTest's ASSERT macros cannot be used in a constructor. If the script
// fails or its first output line is no valid key, publicKey_ keeps its initial value.
SigningKey::SigningKey() : folder_(std::make_unique<TempDir>()) {
    keyPath_ = folder_->file("test-key.pem");
    std::string script = (sourceDir() / "scripts" / "sign-installer").string();
    CommandResult made = runCommand({script, "--new-key", keyPath_});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    CommandResult hex = runCommand({script, "--public-key", keyPath_});
    EXPECT_EQ(hex.exitCode, 0) << hex.errors;
    std::string text = hex.output.substr(0, hex.output.find('\n'));
    auto key = publicKeyFromHex(text);
    EXPECT_TRUE(key) << "public key: " << hex.output;
    if (key)
        publicKey_ = *key;
}

SigningKey::~SigningKey() = default;

// Each call reuses the file "to-sign", and the script leaves the signature beside it with ".sig"
// appended.
QByteArray SigningKey::sign(const QByteArray& bytes) const {
    std::string file = folder_->file("to-sign");
    writeFile(file, bytes.toStdString());
    std::string script = (sourceDir() / "scripts" / "sign-installer").string();
    CommandResult signedFile = runCommand({script, keyPath_, file});
    EXPECT_EQ(signedFile.exitCode, 0) << signedFile.errors;
    std::string signature = readFile(file + ".sig");
    EXPECT_EQ(signature.size(), kInstallerSignatureSize);
    return QByteArray::fromStdString(signature);
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// deadline. Events are processed between tests, because work that depends on the calling thread's
// event loop would otherwise never finish.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadline.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so this pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

}  // namespace tessaly::test
