#include "platform/StoreRecovery.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tessaly {

namespace {

std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

std::string moveAside(const std::string& path, const char* what) {
    const std::string base = path + "." + what + "-" + timeStamp();
    for (int n = 0; n < 1000; ++n) {
        std::string target = n == 0 ? base : base + "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Copies the file's bytes to a fresh "<path>.<what>-<time>"; "" when that fails.
std::string copyAside(const std::string& path, const QByteArray& bytes, const char* what) {
    const std::string base = path + "." + what + "-" + timeStamp();
    for (int n = 0; n < 1000; ++n) {
        std::string target = n == 0 ? base : base + "-" + std::to_string(n);
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            ssize_t w = ::write(fd, p, size_t(left));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ::close(fd);
                ::unlink(target.c_str());
                return {};
            }
            p += w;
            left -= w;
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            ::unlink(target.c_str());
            return {};
        }
        return target;
    }
    return {};
}

std::string storeRecoveryMessage(const StoreRecovery& r) {
    std::string text =
        "The settings file \"" + r.storePath + "\" could not be read (" + r.reason + ").";
    switch (r.action) {
        case StoreRecovery::Action::MovedAside:
            text += " It was kept as \"" + r.keptAs +
                    "\"; Tessaly starts with the default settings and an empty list.";
            break;
        case StoreRecovery::Action::CopiedAside:
            text += " The readable settings are used; the file as it was is kept as \"" + r.keptAs +
                    "\".";
            break;
        case StoreRecovery::Action::LeftAlone:
            text +=
                " It was left as it is and nothing will be saved into it; Tessaly runs with "
                "the default settings and an empty list.";
            break;
    }
    return text;
}

}  // namespace tessaly
