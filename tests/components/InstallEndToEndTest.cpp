// The whole road of a missing component: the check finds it missing, the installer is fetched
// from a loopback server and verified, the script is written, and the script then runs for real
// with /bin/sh once the program (here a stand-in process) has ended: the signed installers drop
// the modules into the per-user plugin folder, the program is started again, and everything
// temporary is gone. The temporary folder's name holds a space, a quote, $(...) and backticks,
// none of which may run anything.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <filesystem>

#include "ComponentsTestSupport.h"
#include "TestHttpServer.h"
#include "components/ComponentCheck.h"
#include "components/ComponentsContext.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "model/ExitCommand.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A self-contained installer: a shell script carrying the module after its last line, which it
// copies into the per-user plugin folder under a temporary name and renames into place.
QByteArray moduleInstaller(const std::string& module, const std::string& name,
                           const std::string& log) {
    std::string payload = readFile(module);
    std::string script =
        "#!/bin/sh\n"
        "set -e\n"
        "dest=\"${XDG_DATA_HOME:-$HOME/.local/share}/tessaly/plugins\"\n"
        "mkdir -p \"$dest\"\n"
        "tail -c " +
        std::to_string(payload.size()) + " \"$0\" > \"$dest/." + name +
        ".part\"\n"
        "chmod 644 \"$dest/." +
        name +
        ".part\"\n"
        "mv -f \"$dest/." +
        name + ".part\" \"$dest/" + name +
        "\"\n"
        "echo installed " +
        name + " >> '" + log +
        "'\n"
        "exit 0\n";
    return QByteArray::fromStdString(script + payload);
}

TEST(InstallEndToEnd, TheScriptInstallsRestartsAndCleansUpAfterTheProgramHasEnded) {
    TempDir root;
    const fs::path base = root.path() / "tmp dir 'q' $(touch pwned) `touch pwned2`";
    const fs::path dataHome = base / "data home";
    const fs::path programPlugins = root.path() / "program plugins";
    const fs::path cwd = root.path() / "cwd";
    const std::string log = root.file("log.txt");
    fs::create_directories(base);
    fs::create_directories(cwd);
    const std::string realPlugins = realPluginFolder();
    const std::string realX264 = readFile(realPlugins + "/x264.so");
    const std::string realLame = readFile(realPlugins + "/lame.so");
    ASSERT_FALSE(realX264.empty());
    ASSERT_FALSE(realLame.empty());
    linkRealPlugins(programPlugins, {"x264.so", "lame.so"});
    ScopedEnv plugins("TESSALY_PLUGIN_PATH", programPlugins.string());
    ScopedEnv data("XDG_DATA_HOME", dataHome.string());
    const std::string userPlugins = userPluginFolder();
    ASSERT_EQ(userPlugins, (dataHome / "tessaly" / "plugins").string());

    // The stand-in for the program records that it was started again.
    const std::string program = (base / "stand-in 'tessaly'").string();
    writeFile(program, "#!/bin/sh\necho restarted >> '" + log + "'\n");
    fs::permissions(program, fs::perms::owner_all);

    SigningKey key;
    TestHttpServer server;
    const QByteArray x264 = moduleInstaller(realPlugins + "/x264.so", "x264.so", log);
    const QByteArray lame = moduleInstaller(realPlugins + "/lame.so", "lame.so", log);
    server.serve("/codecs/x264vfw_17_1145bm_18747.exe", x264);
    server.serve("/codecs/x264vfw_17_1145bm_18747.exe.sig", key.sign(x264));
    server.serve("/codecs/lameDS-3.98.2.exe", lame);
    server.serve("/codecs/lameDS-3.98.2.exe.sig", key.sign(lame));

    FilterRegistry registry;
    loadPlugins(registry, pluginFolders());
    RecordingFrontEnd frontEnd;
    frontEnd.answers = {true};
    ComponentsContext context;
    context.frontEnd = &frontEnd;
    context.serverAddress = server.base().toStdString();
    context.tempFolder = base.string() + "/";
    context.programPath = program;
    context.publicKey = key.publicKey();
    context.probes.registry = &registry;
    SetExitCommand("", {});

    ASSERT_EQ(missingComponentUrls(4, context).size(), 2u);
    ASSERT_TRUE(CheckFormatComponents(4, context));
    ASSERT_EQ(frontEnd.closeRequests, 1);
    ExitCommand command = exitCommand();
    ASSERT_EQ(command.program, "/bin/sh");
    ASSERT_EQ(command.arguments.size(), 2u);
    EXPECT_EQ(command.arguments[1], std::to_string(::getpid()));

    // The exit command as the program would start it, but waiting for a stand-in of the
    // program's process, which ends only when the test lets it.
    QProcess old;
    old.start("/bin/sh", {"-c", QString::fromStdString("read line; echo ended >> '" + log + "'")});
    ASSERT_TRUE(old.waitForStarted());
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(dataHome.string()));
    script.setProcessEnvironment(env);
    script.setWorkingDirectory(QString::fromStdString(cwd.string()));
    script.start(QString::fromStdString(command.program),
                 {QString::fromStdString(command.arguments[0]), QString::number(old.processId())});
    ASSERT_TRUE(script.waitForStarted());
    old.closeWriteChannel();

    ASSERT_TRUE(waitFor([&] { return script.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    ASSERT_TRUE(waitFor([&] { return readFile(log).find("restarted") != std::string::npos; }, 30s));

    // In order: the program ended, the installers ran one after the other, the program came back.
    EXPECT_EQ(readFile(log), "ended\ninstalled x264.so\ninstalled lame.so\nrestarted\n");
    EXPECT_TRUE(readFile(userPlugins + "/x264.so") == realX264);
    EXPECT_TRUE(readFile(userPlugins + "/lame.so") == realLame);
    // The work folder, the installers and the script are gone; nothing else ran.
    EXPECT_TRUE(tslyEntries(base).empty());
    for (const fs::path& folder : {cwd, root.path(), base})
        for (const char* name : {"pwned", "pwned2"})
            EXPECT_FALSE(fs::exists(folder / name)) << (folder / name);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(cwd))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty());

    // The next check finds the components: in this run (modules that appeared since are
    // loaded) and in a new one.
    frontEnd.boxes.clear();
    context.probes.registry = nullptr;
    ComponentsContext running = context;
    running.probes.registry = &registry;
    PluginLoadReport added = loadNewPlugins(registry, pluginFolders());
    EXPECT_EQ(added.loaded.size(), 2u);
    for (const std::string& failure : added.failures)
        ADD_FAILURE() << failure;
    for (const std::string& url : missingComponentUrls(4, running))
        ADD_FAILURE() << "still missing: " << url;
    FilterRegistry restarted;
    loadPlugins(restarted, pluginFolders());
    ComponentsContext next = context;
    next.probes.registry = &restarted;
    EXPECT_TRUE(missingComponentUrls(4, next).empty());
    EXPECT_TRUE(CheckFormatComponents(4, next));
    EXPECT_TRUE(frontEnd.boxes.empty());
}

}  // namespace
}  // namespace tessaly::test
