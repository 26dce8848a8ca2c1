// The message-to-xdg-email translation and the exit status mapping of our MAPISendMail.
#include "mailsender/XdgEmail.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>

#include "support/TestSupport.h"

namespace pigeonet {
namespace {

using Args = std::vector<std::string>;

// Covers a full message in one go, so the order of the options is checked along with their values.
TEST(XdgEmailArguments, EveryFieldFollowsItsOption) {
    tessaly::test::TempDir dir;
    const std::string file = dir.file("report; x.txt");
    tessaly::test::writeFile(file, "data");
    // Writable arrays, because the MAPI structures take plain char pointers and a string literal
    // won't convert to one.
    char subject[] = "Re: \"x\"", text[] = "line 1\nline 2", to[] = "Alice", cc[] = "ignored",
         ccAddress[] = "SMTP:bob@example.org", bcc[] = "-carol", orig[] = "Me";
    MapiRecipDesc recips[] = {{0, MAPI_TO, to, nullptr, 0, nullptr},
                              {0, MAPI_CC, cc, ccAddress, 0, nullptr},
                              {0, MAPI_BCC, bcc, nullptr, 0, nullptr},
                              {0, MAPI_ORIG, orig, nullptr, 0, nullptr}};
    MapiFileDesc files[] = {{0, 0, 0xFFFFFFFFu, const_cast<char*>(file.c_str()), nullptr, nullptr}};
    MapiMessage m{};
    m.lpszSubject = subject;
    m.lpszNoteText = text;
    // Must match the length of recips, since the message carries only a pointer and a count.
    m.nRecipCount = 4;
    m.lpRecips = recips;
    m.nFileCount = 1;
    m.lpFiles = files;
    Args argv;
    ASSERT_EQ(buildXdgEmailArguments(m, argv), SUCCESS_SUCCESS);
    EXPECT_EQ(argv, (Args{"xdg-email", "--utf8", "--subject", "Re: \"x\"", "--body",
                          "line 1\nline 2", "--to", "Alice", "--cc", "bob@example.org", "--bcc",
                          "-carol", "--attach", file}));
}

// Zero counts go with null arrays here, so neither list may be read.
TEST(XdgEmailArguments, EmptyMessageHasNoFields) {
    MapiMessage m{};
    Args argv;
    ASSERT_EQ(buildXdgEmailArguments(m, argv), SUCCESS_SUCCESS);
    EXPECT_EQ(argv, (Args{"xdg-email", "--utf8"}));
}

// Each message has a single fault, so the code returned can only come from that one. A folder
// exists but can't be attached, hence the open failure, while a null path counts as not found.
TEST(XdgEmailArguments, RefusedBeforeAnythingRuns) {
    tessaly::test::TempDir dir;
    char name[] = "x";
    std::string missing = dir.file("missing.txt"), folder = dir.path().string();
    MapiRecipDesc badClass{0, 7, name, nullptr, 0, nullptr};
    MapiFileDesc missingFile{0, 0, 0, missing.data(), nullptr, nullptr};
    MapiFileDesc folderFile{0, 0, 0, folder.data(), nullptr, nullptr};
    MapiFileDesc noPath{0, 0, 0, nullptr, nullptr, nullptr};
    MapiMessage badRecipient{}, missingAttachment{}, folderAttachment{}, emptyPath{};
    badRecipient.nRecipCount = 1;
    badRecipient.lpRecips = &badClass;
    missingAttachment.nFileCount = folderAttachment.nFileCount = emptyPath.nFileCount = 1;
    missingAttachment.lpFiles = &missingFile;
    folderAttachment.lpFiles = &folderFile;
    emptyPath.lpFiles = &noPath;
    // The pairs copy the messages but not what they point to, so the descriptors and strings above
    // must live until the loop ends.
    const std::pair<MapiMessage, uint32_t> cases[] = {
        {badRecipient, MAPI_E_BAD_RECIPTYPE},
        {missingAttachment, MAPI_E_ATTACHMENT_NOT_FOUND},
        {folderAttachment, MAPI_E_ATTACHMENT_OPEN_FAILURE},
        {emptyPath, MAPI_E_ATTACHMENT_NOT_FOUND},
    };
    for (const auto& [message, code] : cases) {
        Args argv;
        EXPECT_EQ(buildXdgEmailArguments(message, argv), code);
    }
}

// Statuses without a meaning of their own, such as 77, fall back to MAPI_E_FAILURE. SIGINT,
// SIGTERM and SIGHUP count as the user giving up, but a crash by SIGSEGV is a failure.
TEST(XdgEmailStatus, MapsToSimpleMapiCodes) {
    struct Case {
        // A raw wait status, not an exit code: W_EXITCODE(2, 0) is 0x200, whereas a plain 2 would
        // mean killed by signal 2, SIGINT.
        int status;
        uint32_t code;
    };
    const Case cases[] = {
        {W_EXITCODE(0, 0), SUCCESS_SUCCESS},
        {W_EXITCODE(1, 0), MAPI_E_FAILURE},
        {W_EXITCODE(2, 0), MAPI_E_ATTACHMENT_NOT_FOUND},
        {W_EXITCODE(3, 0), MAPI_E_LOGIN_FAILURE},
        {W_EXITCODE(4, 0), MAPI_E_FAILURE},
        {W_EXITCODE(5, 0), MAPI_E_ATTACHMENT_OPEN_FAILURE},
        {W_EXITCODE(77, 0), MAPI_E_FAILURE},
        {W_EXITCODE(0, SIGINT), MAPI_E_USER_ABORT},
        {W_EXITCODE(0, SIGTERM), MAPI_E_USER_ABORT},
        {W_EXITCODE(0, SIGHUP), MAPI_E_USER_ABORT},
        {W_EXITCODE(0, SIGSEGV), MAPI_E_FAILURE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapiResultFromWaitStatus(c.status), c.code) << c.status;
}

}  // namespace
}  // namespace pigeonet
