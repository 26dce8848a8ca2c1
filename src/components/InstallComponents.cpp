/*
 * Carries an installation from the user's consent to the requested close. A modal DownloadDialog
 * fills a fresh work folder, verifyAll checks what it brought, and the installer script is written
 * and registered as the exit command. The order carries the guarantees: no installer becomes
 * executable before all have verified, and the exit command is set only after the script was
 * written completely. The installers therefore run after this function has returned, so their
 * files must outlive the dialog and the call.
 */
#include "components/InstallComponents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "components/ComponentsContext.h"
#include "components/ComponentsFrontEnd.h"
#include "components/DownloadDialog.h"
#include "components/InstallerScript.h"
#include "components/InstallerSignature.h"
#include "model/ExitCommand.h"
#include "resources/StringTable.h"

namespace tessaly {

namespace {

// A number without an entry gives an empty text; for the notice that means no box is shown.
std::string stringText(int id) {
    std::optional<std::string_view> text = findString(uint32_t(id));
    return text ? std::string(*text) : std::string();
}

void deleteFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files)
        ::unlink(file.c_str());
}

// Everything downloaded and the (then empty) work folder.
void removeDownloads(const std::vector<std::string>& installers, const std::string& workFolder) {
    deleteFiles(installers);
    ::rmdir(workFolder.c_str());
}

// Checks every installer; on the first failure returns its code. Installers that verified are
// made executable by their owner only.
HRESULT verifyAll(const std::vector<DownloadDialog::DownloadedFile>& files,
                  const InstallerPublicKey& key) {
    for (const DownloadDialog::DownloadedFile& file : files) {
        HRESULT hr = verifyInstaller(file.path, file.signature, key);
        if (failed(hr))
            return hr;
    }
    // A second pass, so that no mode changes until every file has verified: if the third installer
    // fails, the first two have not become executable either.
    for (const DownloadDialog::DownloadedFile& file : files)
        if (::chmod(file.path.c_str(), 0700) != 0)
            return HresultFromErrno(errno, file.path);
    return S_OK;
}

}  // namespace

bool InstallComponents(const std::vector<std::string>& urls, int promptId, bool restart,
                       int noticeId, const ComponentsContext& context) {
    if (urls.empty())
        return true;
    if (!context.frontEnd)
        return false;
    ComponentsFrontEnd& frontEnd = *context.frontEnd;
    if (!frontEnd.askYesNo(stringText(promptId)))
        return false;

    CreatedWorkFolder folder = createWorkFolder(context.tempFolder);
    if (failed(folder.hr)) {
        frontEnd.showErrorBox(folder.hr, std::nullopt);
        return false;
    }

    std::vector<DownloadDialog::DownloadedFile> downloaded;
    {
        DownloadDialog::Options options;
        options.stallTimeout = context.stallTimeout;
        options.fetchSignatures = true;
        options.network = context.network;
        // The false keeps the files when the dialog is destroyed at the end of this block; the
        // script needs them later.
        DownloadDialog dialog(frontEnd.dialogParent(), urls, folder.path, false, frontEnd, options);
        if (dialog.exec() != QDialog::Accepted) {
            ::rmdir(folder.path.c_str());  // only when the dialog left it empty
            return false;
        }
        // Copied, because the reference returned points into the dialog.
        downloaded = dialog.downloadedFiles();
    }
    std::vector<std::string> installers;
    for (const auto& file : downloaded)
        installers.push_back(file.path);

    if (HRESULT hr = verifyAll(downloaded, context.publicKey); failed(hr)) {
        removeDownloads(installers, folder.path);
        frontEnd.showErrorBox(hr, std::nullopt);
        return false;
    }

    CreatedScript script = createScriptFile(context.tempFolder);
    if (failed(script.hr)) {
        if (script.hr != HresultFromWin32(kErrorAlreadyExists))
            removeDownloads(installers, folder.path);
        frontEnd.showErrorBox(script.hr, std::nullopt);
        return false;
    }
    // The installers keep the order of downloaded, which is the order of urls, so callers decide
    // by it which one runs first.
    std::vector<std::string> lines =
        installerScriptLines(installers, restart, context.programPath, folder.path, script.path);
    // writeScript has closed the descriptor even when it fails, so only the files are left to
    // remove here.
    if (!writeScript(script.fd, lines)) {
        ::unlink(script.path.c_str());
        removeDownloads(installers, folder.path);
        frontEnd.showErrorBox(E_FAIL, std::nullopt);
        return false;
    }

    // The program's process id lets the script wait until the program has ended.
    SetExitCommand("/bin/sh", {script.path, std::to_string(::getpid())});
    if (std::string notice = stringText(noticeId); noticeId != 0 && !notice.empty())
        frontEnd.showNotice(notice);
    frontEnd.requestClose();
    return true;
}

}  // namespace tessaly
