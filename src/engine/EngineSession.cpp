/*
 * Most of the work here is fixing an order between process-wide services and the session's own
 * members. Opening the log, starting the engine and filling the encoder lists are separate calls:
 * the component inventory needs an open log and loaded components, and the lists fall back on
 * names that only start() reads. Saving takes the encoder names back from the combos, which closes
 * the circle for the next run.
 */
#include "engine/EngineSession.h"

#include "engine/DecoderSettings.h"
#include "filters/PauseGate.h"
#include "mediakit/FilterRegistry.h"
#include "model/TaskList.h"
#include "platform/Paths.h"
#include "tracelog/FileInfo.h"
#include "tracelog/FilterInventory.h"
#include "tracelog/LogSession.h"
#include "tracelog/SystemInventory.h"

namespace tessaly {

// The section is built from the store, which works because store_ is declared before section_ and
// so is bound first.
EngineSession::EngineSession(UserRegistry* store)
    : store_(store ? *store : UserRegistry::instance()),
      section_(ProfileSection::tessalySettings(store_)) {}

EngineSession::~EngineSession() = default;

HRESULT EngineSession::openLog(const std::string& path, uint32_t levelMask, LogOpenMode mode,
                               const char* productName, std::time_t when) {
    TraceLog& log = TraceLog::instance();
    HRESULT hr = log.Open(path, levelMask, mode);
    if (failed(hr))
        return hr;
    TraceLog::Scope lock(log);
    // Each record is written only if the one before it succeeded. A failure cuts the sequence
    // short but is not reported, because the log itself is open and usable by then.
    if (succeeded(writeLogStart(log, productName, when)) && succeeded(DumpSystemInfo(log)))
        WriteFileInfo(log, executablePath());
    log.Flush();
    return S_OK;
}

void EngineSession::writeComponentInventory() {
    TraceLog& log = TraceLog::instance();
    TraceLog::Scope lock(log);
    if (!log.IsOpen())
        return;
    FilterRegistry& registry = FilterRegistry::instance();
    std::vector<DriverModule> modules;
    for (const std::string& path : registry.pluginReport().loaded)
        modules.push_back(componentModule(path));
    for (DriverModule& library : loadedMediaLibraries())
        modules.push_back(std::move(library));
    // The filter categories are skipped when the drivers record fails; the flush below runs either
    // way.
    if (succeeded(DumpDrivers32(log, modules)))
        DumpFilterCategories(log, registry);
    log.Flush();
}

void EngineSession::start() {
    // The media libraries' own messages belong in the trace log, not on the user's terminal.
    routeLibraryMessages(false);
    PauseGate::instance().set();
    FilterRegistry::instance();  // loads the components, whose settings keys are adjusted next
    ConfigureDecoders(store_);
    // Kept for fillEncoderLists, which takes from it the encoder names its caller leaves out.
    loaded_ = settings_.load(section_);
}

void EngineSession::fillEncoderLists(const std::optional<std::string>& audioName,
                                     const std::optional<std::string>& videoName) {
    encoders_.FillEncoderLists(audioName ? audioName : std::optional(loaded_.audioEncoder),
                               videoName ? videoName : std::optional(loaded_.videoEncoder));
}

void EngineSession::save(TaskList& tasks) {
    tasks.save(settings_, section_, encoders_.audioCombo().selectedText(),
               encoders_.videoCombo().selectedText());
}

void EngineSession::closeLog() {
    writeLogExit(TraceLog::instance());
}

}  // namespace tessaly
