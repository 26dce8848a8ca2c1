// EngineSession: the start-up and shut-down that every front end of the engine shares (the
// desktop program and tessaly-cli): the per-user store and Tessaly's settings section, the
// trace log, the pause gate set to running, the media components loaded from the plugin folders
// with the outside decoders' settings adjusted, the options and the stored list's header read,
// and the two encoder lists. A front end creates one session, adjusts the settings for its own
// needs, then builds its task list and ConversionEngine on it.
//
// Ownership: the session owns the settings, the encoder lists and the loaded list header; the
// store, the filter registry, the pause gate and the trace log are process-wide and outlive it.
// Not thread-safe: used on the event loop's thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "engine/EncoderLists.h"
#include "model/ConverterSettings.h"
#include "platform/Hresult.h"
#include "platform/UserRegistry.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

class TaskList;

class EngineSession {
  public:
    // Reads nothing yet; `store` is the process-wide store unless a test gives its own.
    explicit EngineSession(UserRegistry* store = nullptr);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Opens the trace log at `path` and writes the run's first records: the declaration and the
    // "Log" start tag under `productName`, the machine's "SystemInfo" and the "FileInfo" of the
    // running program's file. Returns the failure of the open (the log then stays closed);
    // S_OK otherwise.
    HRESULT openLog(const std::string& path, uint32_t levelMask, LogOpenMode mode,
                    const char* productName, std::time_t when);

    // When the log is open: the "Drivers32" record (the component modules loaded and the media
    // libraries in the process) and the "RegFilterCategories" record of the filter registry,
    // then a flush. Call once the components are loaded (after start()); the desktop program
    // calls it once its main window exists.
    void writeComponentInventory();

    // The engine's start-up, in the order the conversion relies on: the media libraries'
    // messages routed to the trace log only (routeLibraryMessages), the pause gate to running,
    // the components registered and the outside decoders' settings adjusted, then the options
    // loaded (defaults first). Call once.
    void start();

    // Fills both encoder lists from the registry and selects the stored names, or the names given.
    void fillEncoderLists(const std::optional<std::string>& audioName = std::nullopt,
                          const std::optional<std::string>& videoName = std::nullopt);

    // Saves the options and `tasks` with the encoder lists' current selections.
    void save(TaskList& tasks);

    // Writes the log's last records and closes it (nothing when the log is closed).
    void closeLog();

    UserRegistry& store() { return store_; }
    ProfileSection& section() { return section_; }
    ConverterSettings& settings() { return settings_; }
    const ConverterSettings::Loaded& loaded() const { return loaded_; }
    EncoderLists& encoders() { return encoders_; }

  private:
    UserRegistry& store_;
    ProfileSection section_;
    ConverterSettings settings_;
    ConverterSettings::Loaded loaded_;
    EncoderLists encoders_;
};

}  // namespace tessaly
