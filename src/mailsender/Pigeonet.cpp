// pigeonet: hands one mail message (recipient, subject, text, one attachment) to the user's mail
// client through the Simple MAPI library libmapi32.so, loaded at run time. Exit code 0 when the
// message was handed over, 1 otherwise; every message goes to standard error.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mailsender/PigeonetArguments.h"
#include "mailsender/SimpleMapi.h"

namespace {

// The folder this program was started from, with a trailing "/", or nothing when unknown.
std::string programFolder() {
    std::vector<char> path(4096);
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0 || size_t(n) >= path.size() - 1)
        return {};
    std::string exe(path.data(), size_t(n));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// The library beside the program comes first, so that the one delivered with it is used; only
// then the system's search path. The current folder is never searched.
void* loadMapiLibrary() {
    std::string folder = programFolder();
    if (!folder.empty()) {
        if (void* lib = ::dlopen((folder + kMapiLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL))
            return lib;
    }
    return ::dlopen(kMapiLibraryName, RTLD_NOW | RTLD_LOCAL);
}

char* textOrNull(std::string& s) {
    return s.empty() ? nullptr : s.data();
}

}  // namespace

int main(int argc, char** argv) {
    pigeonet::PigeonetArguments args =
        pigeonet::parsePigeonetArguments(std::vector<std::string>(argv + 1, argv + argc));

    void* library = loadMapiLibrary();
    if (!library) {
        std::fputs("Fatal Error: mapi32.dll load failed\n", stderr);
        return 1;
    }
    auto send = reinterpret_cast<MapiSendMailFunction>(::dlsym(library, kMapiSendMailSymbol));
    if (!send) {
        std::fputs("Fatal Error: MAPISendMail not found\n", stderr);
        ::dlclose(library);
        return 1;
    }

    MapiMessage message{};
    MapiRecipDesc originator{};
    MapiRecipDesc recipient{};
    MapiFileDesc file{};
    message.lpszSubject = textOrNull(args.subject);
    message.lpszNoteText = textOrNull(args.text);
    if (!args.originator.empty()) {
        originator.ulRecipClass = MAPI_TO;
        originator.lpszName = args.originator.data();
        message.lpOriginator = &originator;
    }
    if (!args.recipient.empty()) {
        recipient.ulRecipClass = MAPI_TO;
        recipient.lpszName = args.recipient.data();
        message.nRecipCount = 1;
        message.lpRecips = &recipient;
    }
    if (!args.attachment.empty()) {
        file.nPosition = 0xFFFFFFFFu;
        file.lpszPathName = args.attachment.data();
        message.nFileCount = 1;
        message.lpFiles = &file;
    }

    int exitCode = 0;
    uint32_t result = send(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    if (result != SUCCESS_SUCCESS) {
        std::fprintf(stderr, "Pigeonet Error 0x%.8X\n", unsigned(result));
        exitCode = 1;
    }
    ::dlclose(library);
    return exitCode;
}
