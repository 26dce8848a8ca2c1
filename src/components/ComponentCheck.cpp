/*
 * Turns an output format into the installer addresses of its missing components and hands them to
 * InstallComponents. The component table gives the order, and the probes decide which components
 * are left out.
 */
#include "components/ComponentCheck.h"

#include "components/ComponentProbes.h"
#include "components/ComponentTable.h"
#include "components/ComponentsContext.h"
#include "components/InstallComponents.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "resources/StringTable.h"

namespace tessaly {

// Newly added plugins are loaded only into the process-wide registry; a registry supplied by the
// context is probed as it stands.
std::vector<std::string> missingComponentUrls(uint32_t format, const ComponentsContext& context) {
    // A component installed into a plugin folder while the program runs is found now.
    if (!context.probes.registry)
        loadNewPlugins(FilterRegistry::instance(), pluginFolders());
    std::vector<std::string> urls;
    for (Component component : componentsForFormat(format))
        if (!probeComponent(component, context.probes))
            urls.push_back(componentUrl(context.serverAddress, installerPath(component)));
    return urls;
}

bool CheckFormatComponents(uint32_t format, const ComponentsContext& context) {
    // An unknown format also yields no missing addresses, so without this test it would look like
    // a format with everything installed.
    if (componentsForFormat(format).empty())
        return false;
    return InstallComponents(missingComponentUrls(format, context), sid::kComponentsMissing, true,
                             sid::kInstallNotice, context);
}

}  // namespace tessaly
