// The component probes on stand-in modules with chosen version notes, and on the real modules.
#include <gtest/gtest.h>

#include <filesystem>

#include "ComponentsTestSupport.h"
#include "components/ComponentProbes.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

struct Module {
    const char* name;  // the stand-in's file name, which says what it registers
    std::optional<FileVersion> version;
};

// One row of the table: with just these modules loaded, probing the component must return the
// given answer.
struct VersionCase {
    Component component;
    std::vector<Module> modules;
    bool present;
};

// A fresh registry holding only the given stand-ins.
class StandIns {
  public:
    explicit StandIns(const std::vector<Module>& modules) {
        for (const Module& m : modules)
            copyModule(componentDoublePath(), folder_.file(m.name), m.version);
        PluginLoadReport report = loadPlugins(registry_, {folder_.path().string()});
        EXPECT_EQ(report.loaded.size(), modules.size());
        EXPECT_TRUE(report.failures.empty());
        // The environment holds a pointer into this object, so a StandIns must outlive any use of
        // its environment, including the copies that tests take from env().
        env_.registry = &registry_;
    }
    const ProbeEnvironment& env() const { return env_; }

  private:
    // The folder is declared first and so destroyed last, after the registry that loaded modules
    // from it.
    TempDir folder_;
    FilterRegistry registry_;
    ProbeEnvironment env_;
};

// Each part has 16 bits, so 65535 is the largest value a row can use for one.
constexpr FileVersion v(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return FileVersion::of(a, b, c, d);
}

TEST(ComponentProbes, ModuleVersionsAgainstTheMinimums) {
    const std::vector<VersionCase> cases = {
        {Component::FfdshowDecoders, {{"ffdshow.so", v(1, 0, 7, 3020)}}, false},
        {Component::FfdshowDecoders, {{"ffdshow.so", v(1, 0, 7, 3021)}}, true},
        {Component::FfdshowDecoders, {{"ffdshow.so", v(1, 1, 0, 0)}}, true},
        {Component::FfdshowDecoders, {{"ffdshow.so", v(0, 99, 65535, 65535)}}, false},
        {Component::FfdshowDecoders, {{"ffdshow.so", std::nullopt}}, false},
        // Both decoders must exist, whatever the video decoder's version.
        {Component::FfdshowDecoders, {{"ffdshow-video.so", v(2, 0, 0, 0)}}, false},
        {Component::MatroskaSplitter, {{"mkvsplit.so", v(1, 9, 42, 0)}}, false},
        {Component::MatroskaSplitter, {{"mkvsplit.so", v(1, 9, 42, 1)}}, true},
        {Component::MatroskaSplitter, {{"mkvsplit.so", v(2, 0, 0, 0)}}, true},
        {Component::MatroskaSplitter, {{"mkvsplit.so", std::nullopt}}, false},
        {Component::MatroskaSplitter, {}, false},
        {Component::LameEncoder, {{"lame.so", v(1, 0, 60, 51127)}}, false},
        {Component::LameEncoder, {{"lame.so", v(1, 0, 60, 51128)}}, true},
        {Component::LameEncoder, {{"lame-plain.so", v(2, 0, 0, 0)}}, false},
        {Component::SplitterPack, {{"splitterpack.so", v(1, 0, 0, 4)}}, false},
        {Component::SplitterPack, {{"splitterpack.so", v(1, 0, 0, 5)}}, true},
        // The fourth filter's minimum is 1.0.0.0; the first three need 1.0.0.5.
        {Component::SplitterPack,
         {{"splitterpack-a.so", v(1, 0, 0, 5)}, {"splitterpack-b.so", v(1, 0, 0, 0)}},
         true},
        {Component::SplitterPack,
         {{"splitterpack-a.so", v(1, 0, 0, 4)}, {"splitterpack-b.so", v(9, 0, 0, 0)}},
         false},
        {Component::SplitterPack, {{"splitterpack-a.so", v(1, 0, 0, 5)}}, false},
        // A creation probe does not look at versions.
        {Component::MatroskaMuxer, {{"mkvmux.so", std::nullopt}}, true},
        {Component::MatroskaMuxer, {}, false},
    };
    for (const VersionCase& c : cases) {
        // Builds a label from the component and its modules, each with its version or the word
        // none, so that a failing row can be told from its neighbours.
        std::string what = std::string(componentName(c.component));
        for (const Module& m : c.modules)
            what += std::string(" ") + m.name + "@" + (m.version ? m.version->text() : "none");
        SCOPED_TRACE(what);
        // A new registry for each row keeps filters registered by one row from satisfying the
        // next.
        StandIns standIns(c.modules);
        EXPECT_EQ(probeComponent(c.component, standIns.env()), c.present);
    }
}

TEST(ComponentProbes, CompressorStateSizesMustBeExact) {
    struct Case {
        const char* module;
        Component component;
        bool present;
    };
    const Case cases[] = {
        {"x264.so", Component::X264Codec, true},
        {"x264-9047.so", Component::X264Codec, false},
        {"x264-9049.so", Component::X264Codec, false},
        {"x264-3532.so", Component::X264Codec, false},
        {"xvid.so", Component::XvidCodec, true},
        {"xvid-3531.so", Component::XvidCodec, false},
        {"xvid-9048.so", Component::XvidCodec, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        StandIns standIns({{c.module, v(1, 0, 0, 0)}});
        ProbeEnvironment env = standIns.env();
        // The Xvid probe also checks the library behind the codec. A library that passes is set
        // here, so the failing Xvid rows fail because of the module alone.
        env.xvidLibrary = fakeXvidLibrary("122");
        EXPECT_EQ(probeComponent(c.component, env), c.present);
    }
}

// Four kinds of library are told apart: recent enough, too old, impossible to load, and loadable
// but without the expected function. The last three all answer false and none may crash the check.
TEST(ComponentProbes, XvidLibraryCheck) {
    EXPECT_TRUE(xvidLibraryCheck(kXvidLibrary));  // the system's own
    EXPECT_TRUE(xvidLibraryCheck(fakeXvidLibrary("122")));
    EXPECT_FALSE(xvidLibraryCheck(fakeXvidLibrary("121")));
    EXPECT_FALSE(xvidLibraryCheck("libxvidcore-that-does-not-exist.so.9"));
    EXPECT_FALSE(xvidLibraryCheck(componentDoublePath()));  // loads, but has no xvid_global

    // The codec probe passes only with a recent library behind it.
    StandIns standIns({{"xvid.so", v(1, 0, 0, 0)}});
    ProbeEnvironment env = standIns.env();
    env.xvidLibrary = fakeXvidLibrary("121");
    EXPECT_FALSE(probeComponent(Component::XvidCodec, env));
}

TEST(ComponentProbes, RealModulesAreAllPresent) {
    FilterRegistry registry;
    PluginLoadReport report = loadPlugins(registry, {realPluginFolder()});
    // Stops at once if the folder yields no modules; otherwise the loop would report seven missing
    // components for one cause.
    ASSERT_FALSE(report.loaded.empty());
    ProbeEnvironment env;
    env.registry = &registry;
    for (Component c : {Component::X264Codec, Component::XvidCodec, Component::LameEncoder,
                        Component::MatroskaMuxer, Component::MatroskaSplitter,
                        Component::SplitterPack, Component::FfdshowDecoders}) {
        SCOPED_TRACE(componentName(c));
        EXPECT_TRUE(probeComponent(c, env));
    }
}

TEST(ComponentProbes, AComponentDroppedIntoAPluginFolderLaterIsFoundAtTheNextProbe) {
    TempDir folder;
    FilterRegistry registry;
    loadPlugins(registry, {folder.path().string()});
    ProbeEnvironment env;
    env.registry = &registry;
    // The folder is still empty at this point, which proves that the later success comes from the
    // module copied in.
    EXPECT_FALSE(probeComponent(Component::MatroskaSplitter, env));
    copyModule(componentDoublePath(), folder.file("mkvsplit.so"), v(1, 9, 42, 1));
    // The new module is added to the registry already in use, and the environment needs no change
    // because it points to that registry.
    loadNewPlugins(registry, {folder.path().string()});
    EXPECT_TRUE(probeComponent(Component::MatroskaSplitter, env));
    // Another file put in its place (an older one here) is read at the next probe.
    copyModule(componentDoublePath(), folder.file("mkvsplit.so.new"), v(1, 9, 42, 0));
    // Renaming replaces the directory entry and leaves the loaded file's contents alone, whereas
    // writing over the file in place would change a module that is in use.
    std::filesystem::rename(folder.file("mkvsplit.so.new"), folder.file("mkvsplit.so"));
    EXPECT_FALSE(probeComponent(Component::MatroskaSplitter, env));
}

}  // namespace
}  // namespace tessaly::test
