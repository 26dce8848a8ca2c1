/*
 * Builds the script that runs the installers, and creates the numbered folder and script file it
 * relies on. Both searches claim a name by creating it and move to the next number only when the
 * name exists; any other error ends the search. The caller passes the resulting paths to
 * installerScriptLines and the lines with the open descriptor to writeScript, which takes over
 * closing it.
 */
#include "components/InstallerScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "components/WriteFully.h"

namespace tessaly {

namespace {

// The mask keeps the number at four digits: 10 gives "TSLY000A". With ".sh" that is 11 characters,
// which fits the buffer.
std::string numbered(const std::string& tempFolder, unsigned number, const char* suffix) {
    char name[16];
    std::snprintf(name, sizeof name, "TSLY%.4X%s", number & 0xFFFFu, suffix);
    return tempFolder + name;
}

}  // namespace

// Within single quotes the shell takes every character literally except the quote itself, so each
// quote closes the word, adds an escaped quote and opens it again.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::vector<std::string> installerScriptLines(const std::vector<std::string>& installers,
                                              bool restart, const std::string& programPath,
                                              const std::string& workFolder,
                                              const std::string& scriptPath) {
    std::vector<std::string> lines;
    lines.push_back("#!/bin/sh");
    // The program starts this script as it exits; installers must not replace its modules, and
    // the restarted program must not meet the old one, while that is still running.
    lines.push_back(
        "n=0; while [ -n \"$1\" ] && [ $n -lt 60 ] && kill -0 \"$1\" 2>/dev/null; "
        "do sleep 1; n=$((n+1)); done");
    // Each installer runs in the foreground, so the shell waits for it. Exit codes are not tested:
    // a failing installer does not stop the next one or the clean-up.
    for (const std::string& installer : installers)
        lines.push_back(shellQuote(installer));
    for (const std::string& installer : installers)
        lines.push_back("rm -f " + shellQuote(installer));
    if (restart)
        lines.push_back(shellQuote(programPath) + " &");
    // rmdir removes only an empty folder, so it has to follow the rm lines.
    lines.push_back("rmdir " + shellQuote(workFolder));
    lines.push_back("rm -f " + shellQuote(scriptPath));
    return lines;
}

std::string workFolderName(const std::string& tempFolder, unsigned number) {
    return numbered(tempFolder, number, "");
}

std::string scriptName(const std::string& tempFolder, unsigned number) {
    return numbered(tempFolder, number, ".sh");
}

CreatedWorkFolder createWorkFolder(const std::string& tempFolder) {
    for (unsigned number = 0; number <= kLastNameNumber; ++number) {
        std::string path = workFolderName(tempFolder, number);
        // mkdir both tests and claims the name in one step, so two programs searching at once
        // cannot get the same folder. With 0000 and 0001 taken, the result is "TSLY0002".
        if (::mkdir(path.c_str(), 0700) == 0)
            return {S_OK, path};
        if (errno != EEXIST)
            return {HresultFromErrno(errno, path), {}};
    }
    return {HresultFromWin32(kErrorAlreadyExists), {}};
}

CreatedScript createScriptFile(const std::string& tempFolder) {
    for (unsigned number = 0; number <= kLastNameNumber; ++number) {
        std::string path = scriptName(tempFolder, number);
        // Created new: the temporary folder is shared, and an existing name (or a link planted
        // under it) must never be written through.
        int fd;
        // An interrupted open is repeated with the same number; only EEXIST moves on to the next.
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return {S_OK, path, fd};
        if (errno != EEXIST)
            return {HresultFromErrno(errno, path), {}, -1};
    }
    return {HresultFromWin32(kErrorAlreadyExists), {}, -1};
}

bool writeScript(int fd, const std::vector<std::string>& lines) {
    bool ok = true;
    for (const std::string& line : lines) {
        std::string text = line + "\n";
        if (!writeFully(fd, text.data(), text.size())) {
            ok = false;
            break;
        }
    }
    // The close counts as well, because some file systems report a failed write only then.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

}  // namespace tessaly
