#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <vector>

namespace tessaly {

namespace {

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return QDir::homePath().toStdString();
}

}  // namespace

std::string documentsFolder() {
    // Servers and fresh accounts often have no documents folder; outputs then go to the home
    // folder rather than into a folder that does not exist.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!folder.isEmpty()) {
        std::string path = withoutTrailingSlash(folder.toStdString());
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return path;
    }
    return withoutTrailingSlash(homeFolder());
}

std::string tempFolder() {
    std::string folder = QDir::tempPath().toStdString();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string configFolder() {
    // Read the environment directly: XDG_CONFIG_HOME must take effect even when it is set after
    // Qt has cached its own view of the standard locations (tests point it at scratch folders).
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return withoutTrailingSlash(xdg) + "/tessaly";
    return withoutTrailingSlash(homeFolder()) + "/.config/tessaly";
}

std::string userDataFolder() {
    // Read from the environment for the same reason as configFolder(); a relative XDG path is
    // invalid by the XDG rules and ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return withoutTrailingSlash(xdg) + "/tessaly";
    return withoutTrailingSlash(homeFolder()) + "/.local/share/tessaly";
}

std::string userPluginFolder() {
    return userDataFolder() + "/plugins";
}

std::string executablePath() {
    std::vector<char> buffer(4096);
    while (true) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (size_t(n) < buffer.size())
            return std::string(buffer.data(), size_t(n));
        if (buffer.size() >= (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tessaly
