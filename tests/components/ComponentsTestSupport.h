// Helpers of the component tests: a front end that answers and records the message boxes,
// copies of the stand-in component module with a chosen version note, plugin folders made of
// the real modules minus some, a signing key made with scripts/sign-installer, and waiting for
// an event with a deadline.
#pragma once

#include <QByteArray>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/ComponentTable.h"
#include "components/ComponentsFrontEnd.h"
#include "components/InstallerSignature.h"

namespace tessaly::test {

class TempDir;

class RecordingFrontEnd : public ComponentsFrontEnd {
  public:
    enum class Kind { Question, Notice, Error };
    struct Box {
        Kind kind;
        std::string text;
        HRESULT hr = S_OK;
    };

    // Answers for the next questions, in order; a question beyond them is a test failure
    // (answered No).
    std::deque<bool> answers;
    std::vector<Box> boxes;
    int closeRequests = 0;
    QWidget* parent = nullptr;
    // Runs when a question is asked (before it is answered).
    std::function<void()> onQuestion;

    bool askYesNo(const std::string& text) override;
    void showNotice(const std::string& text) override;
    void showErrorBox(HRESULT hr, const std::optional<std::string>& text) override;
    void requestClose() override { ++closeRequests; }
    QWidget* dialogParent() override { return parent; }

    std::vector<Box> ofKind(Kind kind) const;
};

// The stand-in module as built (see ComponentDouble.cpp for the names it answers to).
std::string componentDoublePath();
// A stand-in Xvid library reporting version `version` ("121" or "122").
std::string fakeXvidLibrary(const std::string& version);
// The folder of the real plugin modules (TESSALY_PLUGIN_PATH of the test environment).
std::string realPluginFolder();

// Copies a module to `destination`, its version note rewritten to `version`, or made
// unreadable (no version information) when `version` is nothing.
void copyModule(const std::string& source, const std::string& destination,
                std::optional<FileVersion> version);

// Fills `folder` with links to the real plugin modules, leaving out the files named in `without`
// ("x264.so", ...).
void linkRealPlugins(const std::filesystem::path& folder, const std::vector<std::string>& without);

// The names in `folder` beginning with "TSLY", sorted.
std::vector<std::string> tslyEntries(const std::filesystem::path& folder);

// An Ed25519 key pair made by scripts/sign-installer in a folder of its own.
class SigningKey {
  public:
    SigningKey();
    ~SigningKey();
    const InstallerPublicKey& publicKey() const { return publicKey_; }
    // The 64-byte signature of `bytes`, made by scripts/sign-installer.
    QByteArray sign(const QByteArray& bytes) const;

  private:
    std::unique_ptr<TempDir> folder_;
    std::string keyPath_;
    InstallerPublicKey publicKey_{};
};

// Processes events until `done` or the deadline; returns `done()`.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds deadline = std::chrono::seconds(20));

}  // namespace tessaly::test
