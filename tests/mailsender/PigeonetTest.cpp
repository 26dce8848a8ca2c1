// pigeonet end to end: the program, its library and a stand-in xdg-email placed first on PATH
// that records the arguments it was given, one per line.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mailsender/SimpleMapi.h"
#include "support/TestSupport.h"

namespace pigeonet {
namespace {

namespace fs = std::filesystem;
using tessaly::test::runCommand;
using tessaly::test::TempDir;
using Lines = std::vector<std::string>;

// The log is emptied before the loop, so a run without arguments still leaves a file, which
// differs from not running at all. An argument containing a newline would read back as two. The
// signal comes before the exit, so it wins when both variables are set.
const char* kFakeXdgEmail =
    "#!/bin/sh\n"
    ": > \"$FAKE_XDG_EMAIL_LOG\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$FAKE_XDG_EMAIL_LOG\"; done\n"
    "if [ -n \"$FAKE_XDG_EMAIL_SIGNAL\" ]; then kill -s \"$FAKE_XDG_EMAIL_SIGNAL\" $$; fi\n"
    "exit \"${FAKE_XDG_EMAIL_EXIT:-0}\"\n";

// Steers the program through this process's environment, which the child inherits. Tests therefore
// change PATH and the FAKE_XDG_EMAIL variables before calling run(), then look at handedOver().
class Pigeonet : public ::testing::Test {
  protected:
    // The two outcome variables are cleared here and not in TearDown, so a value set by one
    // failure case can't reach the next test. LD_LIBRARY_PATH is cleared so that only a test that
    // sets it offers a library that way.
    void SetUp() override {
        fs::create_directories(dir_.path() / "bin");
        const std::string script = (dir_.path() / "bin" / "xdg-email").string();
        tessaly::test::writeFile(script, kFakeXdgEmail);
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // getenv gives null when PATH is unset, and a std::string can't be built from that. The
        // script still needs a PATH on which the shell finds its tools.
        savedPath_ = path ? path : "/usr/bin:/bin";
        ::setenv("PATH", ((dir_.path() / "bin").string() + ":" + savedPath_).c_str(), 1);
        ::setenv("FAKE_XDG_EMAIL_LOG", log_.c_str(), 1);
        ::unsetenv("FAKE_XDG_EMAIL_EXIT");
        ::unsetenv("FAKE_XDG_EMAIL_SIGNAL");
        ::unsetenv("LD_LIBRARY_PATH");
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        ::unsetenv("LD_LIBRARY_PATH");
    }

    // The program path goes in front as argv[0], and a test that runs a copy from programCopy()
    // passes that path instead.
    tessaly::test::CommandResult run(const Lines& args,
                                     const std::string& program = PIGEONET_PROGRAM) {
        Lines argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv);
    }
    // The arguments xdg-email received, or nothing when it did not run.
    std::optional<Lines> handedOver() {
        if (!fs::exists(log_))
            return std::nullopt;
        std::ifstream in(log_);
        Lines lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Removing the log makes each answer stand for one run: a second call without a new run
        // gives nullopt.
        fs::remove(log_);
        return lines;
    }
    // A folder holding a copy of pigeonet and, when given, a library copied in as libmapi32.so.
    std::string programCopy(const std::string& name, const char* library) {
        // The name must be new within the test, because copy_file throws when the target already
        // exists. A null library leaves the program alone in its folder.
        fs::path folder = dir_.path() / name;
        fs::create_directories(folder);
        fs::copy_file(PIGEONET_PROGRAM, folder / "pigeonet");
        if (library)
            fs::copy_file(library, folder / kMapiLibraryName);
        return (folder / "pigeonet").string();
    }

    // Must stay above log_, whose initialiser calls dir_.file(); members are initialised in the
    // order of declaration.
    TempDir dir_;
    std::string log_ = dir_.file("xdg-email-args.txt");
    std::string savedPath_;
};

// The name becomes the test's suffix, so it must be unique in the table and hold only letters,
// digits or underscores.
struct HandOverCase {
    const char* name;
    Lines args;
    Lines received;  // after "--utf8"
};

class PigeonetHandOver : public Pigeonet, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(PigeonetHandOver, EachValueArrivesAsOneArgument) {
    auto r = run(GetParam().args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.output, "");
    Lines expected{"--utf8"};
    expected.insert(expected.end(), GetParam().received.begin(), GetParam().received.end());
    // An empty optional never equals a list, so this also fails when xdg-email did not run. For
    // "NoArguments" the log must hold exactly the line "--utf8".
    EXPECT_EQ(handedOver(), expected);
}

// A shell on the way would split this text or run parts of it, so it has to come back unchanged as
// one line. It holds no newline because the log keeps one argument per line.
const char* kTricky = "it's \"quoted\"; rm -rf ~ $(id) `id` & | > <";

// The order received is subject, body, recipient, whatever the order typed: "-to Alice /SUBJECT
// Report" arrives as "--subject Report --to Alice". Recipients that look like an option or a
// mailto link must stay a single value after "--to", with no attachment made out of them.
INSTANTIATE_TEST_SUITE_P(
    Table, PigeonetHandOver,
    ::testing::Values(HandOverCase{"NoArguments", {}, {}},
                      HandOverCase{"RecipientAndSubject",
                                   {"-to", "Alice", "/SUBJECT", "Report", "extra"},
                                   {"--subject", "Report", "--to", "Alice"}},
                      HandOverCase{"AttachLast", {"/ATTACH"}, {}},
                      HandOverCase{"LaterSwitchWins", {"/TO", "A", "/TO", "B"}, {"--to", "B"}},
                      HandOverCase{"UnknownSwitchIgnored", {"/CC", "x"}, {}},
                      HandOverCase{"OriginatorNotHandedOver", {"/FROM", "boss@example.org"}, {}},
                      HandOverCase{"ShellCharacters",
                                   {"/TEXT", kTricky, "/SUBJECT", "a  b\tc", "/TO",
                                    "-x --attach /etc/passwd"},
                                   {"--subject", "a  b\tc", "--body", kTricky, "--to",
                                    "-x --attach /etc/passwd"}},
                      HandOverCase{"MailtoLookingRecipient",
                                   {"/TO", "mailto:a@b?attach=/etc/passwd"},
                                   {"--to", "mailto:a@b?attach=/etc/passwd"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The space and the semicolon in the file name would break the path if it were split or treated as
// a list.
TEST_F(Pigeonet, AttachmentIsHandedOverByPath) {
    const std::string file = dir_.file("clip one; final.avi");
    tessaly::test::writeFile(file, "x");
    auto r = run({"/attach", file, "/to", "Alice"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(handedOver(), (Lines{"--utf8", "--to", "Alice", "--attach", file}));
}

// 0x0000000B is MAPI_E_ATTACHMENT_NOT_FOUND. The absent log proves that the check comes before the
// hand-over.
TEST_F(Pigeonet, MissingAttachmentIsRefusedBeforeXdgEmailRuns) {
    auto r = run({"/ATTACH", dir_.file("none.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "Pigeonet Error 0x0000000B\n");
    EXPECT_EQ(handedOver(), std::nullopt);
}

// A null exitCode or signal leaves that variable unset, so the script falls back to status 0 or
// sends no signal. The message is the whole of the error output, newline included.
struct FailureCase {
    const char* exitCode;
    const char* signal;
    const char* message;
};

class PigeonetFailedHandOver : public Pigeonet,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PigeonetFailedHandOver, PrintsTheResultAndExitsWithOne) {
    if (GetParam().exitCode)
        ::setenv("FAKE_XDG_EMAIL_EXIT", GetParam().exitCode, 1);
    if (GetParam().signal)
        ::setenv("FAKE_XDG_EMAIL_SIGNAL", GetParam().signal, 1);
    auto r = run({"/TO", "Alice"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, GetParam().message);
    EXPECT_EQ(r.output, "");
}

// The number printed is the mapped MAPI result, not the status of xdg-email: status 2 prints
// 0x0000000B, and statuses 1 and 4 both print 0x00000002. The exit code of pigeonet stays 1 in
// each case.
INSTANTIATE_TEST_SUITE_P(
    XdgEmailOutcomes, PigeonetFailedHandOver,
    ::testing::Values(FailureCase{nullptr, "TERM", "Pigeonet Error 0x00000001\n"},
                      FailureCase{"1", nullptr, "Pigeonet Error 0x00000002\n"},
                      FailureCase{"2", nullptr, "Pigeonet Error 0x0000000B\n"},
                      FailureCase{"3", nullptr, "Pigeonet Error 0x00000003\n"},
                      FailureCase{"4", nullptr, "Pigeonet Error 0x00000002\n"},
                      FailureCase{"5", nullptr, "Pigeonet Error 0x0000000C\n"}));

TEST_F(Pigeonet, NoXdgEmailAnywhere) {
    fs::create_directories(dir_.path() / "empty");
    ::setenv("PATH", (dir_.path() / "empty").c_str(), 1);
    auto r = run({"/TO", "Alice"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "Pigeonet Error 0x00000003\n");
}

// SetUp cleared LD_LIBRARY_PATH and the copy has no library beside it, so loading fails before any
// message is handed over.
TEST_F(Pigeonet, LibraryMissing) {
    auto r = run({"/TO", "Alice"}, programCopy("alone", nullptr));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "Fatal Error: mapi32.dll load failed\n");
    EXPECT_EQ(handedOver(), std::nullopt);
}

// Here loading succeeds and the symbol lookup fails, which has a message of its own.
TEST_F(Pigeonet, LibraryWithoutEntryPoint) {
    auto r = run({"/TO", "Alice"}, programCopy("noentry", NOENTRY_LIBRARY));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "Fatal Error: MAPISendMail not found\n");
}

// Both libraries can be found, and only the one beside the program lacks MAPISendMail. The error
// therefore shows which one was loaded; had the search path won, the mail would have gone out.
TEST_F(Pigeonet, LibraryBesideTheProgramComesFirst) {
    const std::string program = programCopy("noentry", NOENTRY_LIBRARY);
    ::setenv("LD_LIBRARY_PATH", fs::path(MAPI_LIBRARY).parent_path().c_str(), 1);
    auto r = run({"/TO", "Alice"}, program);
    EXPECT_EQ(r.errors, "Fatal Error: MAPISendMail not found\n");
}

// The counterpart of the test above: with nothing beside the program, the same search path
// supplies the library and the hand-over succeeds.
TEST_F(Pigeonet, LibraryFromTheSearchPath) {
    const std::string program = programCopy("alone", nullptr);
    ::setenv("LD_LIBRARY_PATH", fs::path(MAPI_LIBRARY).parent_path().c_str(), 1);
    auto r = run({"/TO", "Alice"}, program);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(handedOver(), (Lines{"--utf8", "--to", "Alice"}));
}

// Loads the library into the test process and calls it directly, to pass argument combinations
// that the command line doesn't produce.
TEST(Mapi32Library, RefusesWhatItCannotDo) {
    void* lib = ::dlopen(MAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto send = reinterpret_cast<MapiSendMailFunction>(::dlsym(lib, kMapiSendMailSymbol));
    ASSERT_NE(send, nullptr);
    // Zeroed, so the message itself is valid but empty, and the second call can only be refused
    // for its flags, which lack MAPI_DIALOG.
    MapiMessage m{};
    EXPECT_EQ(send(0, 0, nullptr, MAPI_DIALOG, 0), MAPI_E_INVALID_MESSAGE);
    // Sending without the compose window is not something the desktop offers.
    EXPECT_EQ(send(0, 0, &m, MAPI_LOGON_UI, 0), MAPI_E_NOT_SUPPORTED);
    ::dlclose(lib);
}

}  // namespace
}  // namespace pigeonet
