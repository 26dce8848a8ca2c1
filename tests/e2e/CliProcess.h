// A tessaly-cli process the test controls while it runs: its own environment (a private store,
// another HOME), stdout and stderr gathered into files, waiting for a text with a deadline,
// signals, and optionally stderr on a pseudo-terminal of a given width (the live progress line).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "support/TestSupport.h"

namespace tessaly::e2e {

struct CliOptions {
    // Variables set (or, with an empty value, removed) for the child only.
    std::map<std::string, std::string> env;
    // Stderr on a pseudo-terminal this many columns wide (0: a plain file).
    int terminalColumns = 0;
};

class CliProcess {
  public:
    explicit CliProcess(const std::vector<std::string>& args, CliOptions options = {});
    ~CliProcess();  // kills a process still running
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits until stderr (or the terminal) holds `text`; false at the deadline or when the
    // process ended without printing it.
    bool waitForErrorText(const std::string& text,
                          std::chrono::milliseconds deadline = std::chrono::seconds(60));
    void signal(int sig);
    // Waits for the end; returns the exit code, 128 + n for a signal n, or -1 at the deadline
    // (the process is then killed).
    int finish(std::chrono::milliseconds deadline = std::chrono::seconds(120));

    std::string output() const;  // stdout so far
    std::string errors() const;  // stderr (or what the terminal received) so far
    // The key=value result of a finished run.
    CliResult result() const;

  private:
    void drainTerminal();

    test::TempDir scratch_;
    pid_t pid_ = -1;
    int terminal_ = -1;  // master side when stderr is a pseudo-terminal
    std::string terminalText_;
    int exitCode_ = -1;
    bool finished_ = false;
};

// Runs tessaly-cli to its end with `options` (at most two minutes).
CliResult runCliWith(const std::vector<std::string>& args, const CliOptions& options);

}  // namespace tessaly::e2e
