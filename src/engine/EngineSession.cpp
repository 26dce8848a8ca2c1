#include "engine/EngineSession.h"

#include "engine/DecoderSettings.h"
#include "filters/PauseGate.h"
#include "mediakit/FilterRegistry.h"
#include "model/TaskList.h"
#include "tracelog/LogSession.h"

namespace tessaly {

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
    WriteLogStart(log, productName, when);
    log.Flush();
    return S_OK;
}

void EngineSession::start() {
    PauseGate::instance().set();
    FilterRegistry::instance();  // loads the components, whose settings keys are adjusted next
    ConfigureDecoders(store_);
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
    WriteLogExit(TraceLog::instance());
}

}  // namespace tessaly
