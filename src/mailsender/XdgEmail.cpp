/*
 * Translates a Simple MAPI message into an xdg-email command line, runs it and turns the way it
 * ended into a MAPI code. buildXdgEmailArguments() comes first; its vector is fit for
 * runXdgEmail() only after SUCCESS_SUCCESS, since a refusal leaves it partly filled. runXdgEmail()
 * blocks until the child ends and leaves the decoding to mapiResultFromWaitStatus().
 */
#include "mailsender/XdgEmail.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace pigeonet {

namespace {

bool hasText(const char* s) {
    return s && *s;
}

// The address a recipient is handed over by: its address without an "SMTP:" prefix, else its
// name for the mail client to resolve.
const char* recipientText(const MapiRecipDesc& r) {
    if (hasText(r.lpszAddress)) {
        const char* a = r.lpszAddress;
        // The prefix is dropped only when something follows it: "smtp:ann" gives "ann", but a bare
        // "SMTP:" is handed over whole.
        if (strncasecmp(a, "SMTP:", 5) == 0 && a[5])
            return a + 5;
        return a;
    }
    return r.lpszName;
}

uint32_t checkAttachment(const char* path) {
    if (!hasText(path))
        return MAPI_E_ATTACHMENT_NOT_FOUND;
    struct stat st {};
    // ENOENT and ENOTDIR mean that nothing is there; other errors, such as a folder that may not
    // be searched, count as a failure to open.
    if (::stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? MAPI_E_ATTACHMENT_NOT_FOUND
                                                   : MAPI_E_ATTACHMENT_OPEN_FAILURE;
    if (!S_ISREG(st.st_mode) || ::access(path, R_OK) != 0)
        return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    return SUCCESS_SUCCESS;
}

}  // namespace

uint32_t buildXdgEmailArguments(const MapiMessage& message, std::vector<std::string>& argv) {
    // assign() discards what the caller's vector held. "--utf8" stands ahead of the texts because
    // it applies to the options after it.
    argv.assign({"xdg-email", "--utf8"});
    if (hasText(message.lpszSubject))
        argv.insert(argv.end(), {"--subject", message.lpszSubject});
    if (hasText(message.lpszNoteText))
        argv.insert(argv.end(), {"--body", message.lpszNoteText});
    // A count without an array is treated as an empty list, here and for the attachments.
    for (uint32_t i = 0; i < message.nRecipCount && message.lpRecips; ++i) {
        const MapiRecipDesc& r = message.lpRecips[i];
        const char* option = nullptr;
        switch (r.ulRecipClass) {
            case MAPI_ORIG:
                // This continues the for loop, not the switch, so the entry adds nothing.
                continue;
            case MAPI_TO:
                option = "--to";
                break;
            case MAPI_CC:
                option = "--cc";
                break;
            case MAPI_BCC:
                option = "--bcc";
                break;
            default:
                return MAPI_E_BAD_RECIPTYPE;
        }
        const char* text = recipientText(r);
        // An entry with neither address nor name is left out without an error.
        if (hasText(text))
            argv.insert(argv.end(), {option, text});
    }
    for (uint32_t i = 0; i < message.nFileCount && message.lpFiles; ++i) {
        const char* path = message.lpFiles[i].lpszPathName;
        if (uint32_t rc = checkAttachment(path); rc != SUCCESS_SUCCESS)
            return rc;
        argv.insert(argv.end(), {"--attach", path});
    }
    return SUCCESS_SUCCESS;
}

uint32_t runXdgEmail(const std::vector<std::string>& argv) {
    if (argv.empty())
        return MAPI_E_FAILURE;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers refer to the strings in `argv`, which must stay unchanged until the spawn.
    // posix_spawnp wants non-const pointers but does not modify the text.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return MAPI_E_LOGIN_FAILURE;
    int status = 0;
    // A signal arriving in this process interrupts the wait; giving up then would lose the result
    // and leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return MAPI_E_FAILURE;
    }
    return mapiResultFromWaitStatus(status);
}

uint32_t mapiResultFromWaitStatus(int waitStatus) {
    // The signal case is tested first, as an exit code exists only for a child that exited
    // normally.
    if (WIFSIGNALED(waitStatus)) {
        switch (WTERMSIG(waitStatus)) {
            case SIGINT:
            case SIGTERM:
            case SIGHUP:
            case SIGQUIT:
                return MAPI_E_USER_ABORT;
            default:
                return MAPI_E_FAILURE;
        }
    }
    if (!WIFEXITED(waitStatus))
        return MAPI_E_FAILURE;
    switch (WEXITSTATUS(waitStatus)) {
        case 0:
            return SUCCESS_SUCCESS;
        case 2:
            return MAPI_E_ATTACHMENT_NOT_FOUND;
        case 3:
            return MAPI_E_LOGIN_FAILURE;
        case 5:
            return MAPI_E_ATTACHMENT_OPEN_FAILURE;
        default:
            return MAPI_E_FAILURE;
    }
}

}  // namespace pigeonet
