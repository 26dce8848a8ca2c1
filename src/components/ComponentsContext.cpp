/*
 * Gathers what the component check needs to run: server address, folders, program path and key,
 * read afresh for each context.
 */
#include "components/ComponentsContext.h"

#include "platform/Paths.h"
#include "platform/UserRegistry.h"

namespace tessaly {

std::string componentServerAddress() {
    std::optional<std::string> server =
        UserRegistry::instance().readString(kComponentSettingsKey, kComponentServerValue);
    // An empty setting counts as unset.
    if (!server || server->empty())
        return kDefaultComponentServer;
    return *server;
}

std::string componentUrl(const std::string& server, const std::string& path) {
    std::string base = server;
    // Exactly one slash ends up at the join: "host//" with "/a.exe" and "host" with "a.exe" both
    // give "host/a.exe".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (path.empty() || path.front() != '/')
        base += '/';
    return base + path;
}

ComponentsContext programComponentsContext(ComponentsFrontEnd& frontEnd) {
    ComponentsContext context;
    // Only the address is stored, so the front end must outlive the context.
    context.frontEnd = &frontEnd;
    context.serverAddress = componentServerAddress();
    context.tempFolder = tempFolder();
    context.programPath = executablePath();
    context.publicKey = makerPublicKey();
    return context;
}

}  // namespace tessaly
