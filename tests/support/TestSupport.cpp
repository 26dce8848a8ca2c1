/*
 * Gives tests temporary folders, child processes with captured output, generated media files and
 * simple file access. ensureFixture() builds on the rest: it looks in fixtureDir() and, when the
 * file is missing, has runCommand() start ffmpeg to make it. The folder lookups read environment
 * variables on each call and fall back to a default when these are unset or empty.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tessaly::test {

namespace fs = std::filesystem;

// The name joins process id, a counter shared by all threads and a random number, for example
// tessaly-test-4211-0-73519. create_directory() returns false for a folder that already exists, so
// a taken name leads to another attempt and two objects never share a folder.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = fs::temp_directory_path() /
                         ("tessaly-test-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// argv must hold at least the program name, which is looked up in PATH. The call returns after
// both output pipes have reached their end, so a background process that keeps them open keeps it
// waiting.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& stdinText) {
    CommandResult result;
    int in[2], out[2], err[2];
    // Close-on-exec leaves the child only the copies made by dup2 as 0, 1 and 2. If it inherited
    // the write end of its own input, it would never see that input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent must give up the child's ends: while it held a write end of the output pipes,
    // reading them would never reach the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        result.errors = "cannot start " + argv[0];
        return result;
    }
    // A child may exit without reading its input. Writing then fails with an error, which closes
    // the pipe below, instead of a signal that ends the test program. The setting is for the whole
    // process.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (stdinText.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        // Slots are packed, so each position is noted: with stdout finished, stderr is at 0 and
        // stdin at 1. -1 marks a pipe that is not polled.
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) {
            fds[n] = {out[0], POLLIN, 0};
            outIdx = n++;
        }
        if (errOpen) {
            fds[n] = {err[0], POLLIN, 0};
            errIdx = n++;
        }
        if (in[1] >= 0) {
            fds[n] = {in[1], POLLOUT, 0};
            inIdx = n++;
        }
        if (::poll(fds, nfds_t(n), -1) < 0)
            break;
        if (inIdx >= 0 && fds[inIdx].revents) {
            ssize_t w = ::write(in[1], stdinText.data() + written, stdinText.size() - written);
            if (w > 0)
                written += size_t(w);
            if (w < 0 || written == stdinText.size()) {
                ::close(in[1]);
                in[1] = -1;
            }
        }
        // Any event counts, not only POLLIN, because a closed pipe may report just a hang-up; the
        // read then returns 0 and ends this stream.
        if (outIdx >= 0 && fds[outIdx].revents) {
            ssize_t r = ::read(out[0], buf, sizeof buf);
            if (r <= 0)
                outOpen = false;
            else
                result.output.append(buf, size_t(r));
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            ssize_t r = ::read(err[0], buf, sizeof buf);
            if (r <= 0)
                errOpen = false;
            else
                result.errors.append(buf, size_t(r));
        }
    }
    if (in[1] >= 0)
        ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit with code 3 gives 3; a child ended by a signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

fs::path fixtureDir() {
    const char* env = std::getenv("TESSALY_FIXTURE_DIR");
    fs::path dir = env && *env ? fs::path(env) : fs::temp_directory_path() / "tessaly-fixtures";
    fs::create_directories(dir);
    return dir;
}

// An existing file is returned whatever the arguments are, so changed arguments need a new name or
// the old file deleted.
std::string ensureFixture(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
    fs::path target = fixtureDir() / name;
    if (fs::exists(target))
        return target.string();
    fs::path partial = target;
    // For clip.mp4 and process 4211 this is clip.mp4.part-4211.mp4. The extension is repeated at
    // the end because ffmpeg picks the container format from it.
    partial += ".part-" + std::to_string(::getpid()) + target.extension().string();
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-y", "-v", "error"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    argv.push_back(partial.string());
    auto r = runCommand(argv);
    if (r.exitCode != 0) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw std::runtime_error("ffmpeg failed for fixture " + name + ": " + r.errors);
    }
    // Renaming within one folder is a single step, so another test process sees either no fixture
    // or a complete one.
    fs::rename(partial, target);
    return target.string();
}

// Without the variable, tests have to be started from the source folder.
fs::path sourceDir() {
    const char* env = std::getenv("TESSALY_SOURCE_DIR");
    return env && *env ? fs::path(env) : fs::current_path();
}

// A sibling of the source folder: /work/tessaly gives /work/shared/media.
fs::path sharedMediaDir() {
    return sourceDir().parent_path() / "shared" / "media";
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// just like an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces earlier contents. The folder must exist already, since the stream does not create one.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace tessaly::test
