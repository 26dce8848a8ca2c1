// CliFrontEnd: the conversion engine's front end for tessaly-cli. It answers the engine's
// questions without asking (the list is the command line's, and a stop was already asked for by
// the user's Ctrl-C), shows no preview, prints progress on stderr (a live line on a terminal, one
// line per second otherwise) and ends the event loop when the batch is over.
#pragma once

#include <cstdio>
#include <string>

#include "engine/EngineFrontEnd.h"

namespace tessaly {

class ConversionEngine;
class TaskList;
struct ConverterSettings;

namespace cli {

class CliFrontEnd : public EngineFrontEnd {
  public:
    CliFrontEnd(TaskList& tasks, ConverterSettings& settings, std::FILE* progressOut, bool live);
    void setEngine(ConversionEngine* engine) { engine_ = engine; }

    Answer askQuestion(const std::string& text, bool withCancel) override;
    void refreshRow(int row) override;
    void refreshBatchStatus() override;
    void applyEnableRules() override {}
    void setStartButton(bool, const std::string&) override {}
    std::string outputFolderText() override;
    bool isMinimized() override { return true; }
    PreviewWindowHandle previewWindow() override { return nullptr; }
    void requestClose() override {}
    void batchEnded(bool userStop) override;

    // Prints the progress line now (also between the engine's refreshes, e.g. on pause).
    void printProgress(bool force);
    // Ends a live line so that the next output starts on a fresh line.
    void endLiveLine();
    void say(const std::string& line);

    bool ended() const { return ended_; }

  private:
    TaskList& tasks_;
    ConverterSettings& settings_;
    ConversionEngine* engine_ = nullptr;
    std::FILE* out_;
    bool live_;
    bool lineOpen_ = false;
    bool ended_ = false;
    int lastRow_ = -1;
    std::string lastStatus_;
    long long lastPrintMs_ = 0;
};

}  // namespace cli
}  // namespace tessaly
