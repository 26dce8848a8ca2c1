/*
 * Runs the command-line program as a child process and collects what it prints. The constructor
 * forks and execs with stdout in a scratch file and stderr in another, or on a pseudo-terminal
 * when a width is given. The waiting calls poll every 20 ms, reap the child without blocking and
 * record its exit code once; after that, signals and the destructor leave the pid alone. Terminal
 * output gathers in memory whenever it is drained, so results can be read during the run or after
 * it.
 */
#include "e2e/CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tessaly::e2e {

namespace {

// Copies the parent's environment without the names in `changes`, then appends those with a value.
// No changed name occurs twice, and an empty value removes one: {"HOME", ""} gives the child no
// HOME at all.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name) == 0)
            env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty())
            env.push_back(name + "=" + value);
    return env;
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, CliOptions options) {
    privateConfigHome();
    std::vector<std::string> argv{cliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = childEnvironment(options.env);
    // These pointers refer into the strings of `argv` and `env`, so neither vector may change
    // before the exec. Both arrays end in a null pointer, as execve requires.
    std::vector<char*> rawArgs, rawEnv;
    for (auto& a : argv)
        rawArgs.push_back(a.data());
    rawArgs.push_back(nullptr);
    for (auto& e : env)
        rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    const std::string out = scratch_.file("out.txt"), err = scratch_.file("err.txt");

    int slave = -1;
    if (options.terminalColumns > 0) {
        struct winsize size {};
        size.ws_col = uint16_t(options.terminalColumns);
        size.ws_row = 24;
        if (::openpty(&terminal_, &slave, nullptr, nullptr, &size) != 0)
            return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = slave >= 0 ? slave : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(rawArgs[0], rawArgs.data(), rawEnv.data());
        ::_exit(127);
    }
    // The child has its own copy. While the parent held this side open, the master would never
    // report a hangup.
    if (slave >= 0)
        ::close(slave);
}

CliProcess::~CliProcess() {
    if (pid_ > 0 && !finished_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (terminal_ >= 0)
        ::close(terminal_);
}

// Takes what the terminal holds now and returns; the zero poll timeout keeps it from blocking. A
// hangup still leads to a read, since buffered text may remain, and the read's end or error stops
// the loop.
void CliProcess::drainTerminal() {
    if (terminal_ < 0)
        return;
    char buf[4096];
    while (true) {
        pollfd p{terminal_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
            return;
        ssize_t n = ::read(terminal_, buf, sizeof buf);
        if (n <= 0)
            return;
        terminalText_.append(buf, size_t(n));
    }
}

bool CliProcess::waitForErrorText(const std::string& text, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (errors().find(text) != std::string::npos)
            return true;
        int status = 0;
        if (!finished_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            finished_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // The text may have arrived between the search above and the exit, so it is searched once
        // more.
        if (finished_)
            return errors().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void CliProcess::signal(int sig) {
    if (pid_ > 0 && !finished_)
        ::kill(pid_, sig);
}

int CliProcess::finish(std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!finished_) {
        // A terminal buffers only a limited amount; undrained, a talkative child would block in
        // its write and never end.
        drainTerminal();
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            finished_ = true;
            // A signal maps above 128, as in a shell: SIGSEGV (11) gives 139.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            finished_ = true;
            exitCode_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Picks up what the child wrote after the last drain in the loop.
    drainTerminal();
    return exitCode_;
}

std::string CliProcess::output() const {
    return test::readFile(scratch_.file("out.txt"));
}

std::string CliProcess::errors() const {
    if (terminal_ >= 0) {
        const_cast<CliProcess*>(this)->drainTerminal();
        return terminalText_;
    }
    return test::readFile(scratch_.file("err.txt"));
}

CliResult CliProcess::result() const {
    return parseCliResult(exitCode_, output(), errors());
}

CliResult runCliWith(const std::vector<std::string>& args, const CliOptions& options) {
    CliProcess process(args, options);
    int code = process.finish(std::chrono::minutes(2));
    return parseCliResult(code, process.output(), process.errors());
}

}  // namespace tessaly::e2e
