// InstallComponents: asks the user, downloads installers into a fresh work folder with the
// download dialog, checks every installer's signature, writes the script that runs them after
// the program has closed (InstallerScript.h), makes it the exit command, and asks the main
// window to close.
//
//   InstallComponents(urls, sid::kComponentsMissing, true, sid::kInstallNotice, context)
//
// User-interface thread only; it runs modal boxes and the modal download dialog, so it returns
// only when the user has answered and the downloads have ended.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

struct ComponentsContext;

// Returns true when `urls` is empty (nothing to do) or when the script is ready, set as the exit
// command, and the close has been requested; false when the user declined or cancelled, or a
// step failed (after one error box through the front end). `promptId` and `noticeId` are
// numbers of the program's string table (resources/StringTable.h); a notice of 0 shows none. With
// `restart`, the script starts the program again at its end.
//
// Nothing a download brought is made executable or named in a script unless its signature
// verified with context.publicKey; when one fails, every downloaded file and the work folder
// are deleted and the error box shows the check's code.
bool InstallComponents(const std::vector<std::string>& urls, int promptId, bool restart,
                       int noticeId, const ComponentsContext& context);

}  // namespace tessaly
