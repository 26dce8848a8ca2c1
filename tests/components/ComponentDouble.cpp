// A stand-in media component module for the component check tests. Which components it
// registers follows from its own file name, so that one built module, copied under several
// names (and with its version note rewritten, ComponentsTestSupport.h), plays any of them:
//
//   x264[-SIZE].so      the "x264" video compressor, configuration state SIZE bytes (9048)
//   xvid[-SIZE].so      the "xvid" video compressor, SIZE bytes (3532)
//   lame.so             the LAME encoder filter with its settings interface
//   lame-plain.so       the LAME encoder filter without it
//   mkvmux.so           the Matroska multiplexer
//   mkvsplit.so         the Matroska splitter
//   splitterpack.so     the splitter pack's four filters
//   splitterpack-a.so   its first three filters;  splitterpack-b.so  its fourth
//   ffdshow.so          the ffdshow audio and video decoders
//   ffdshow-video.so    the video decoder alone
#include <cstdlib>
#include <string>

#include "mediakit/BaseFilter.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"

namespace {

using namespace tessaly;

// A filter with an identity but no pins, so it can be registered and created but offers nothing to
// connect. The other doubles derive from it and add one interface each.
class PlainFilter : public BaseFilter {
  public:
    explicit PlainFilter(const Guid& clsid) : BaseFilter(clsid) {}
    int GetPinCount() override { return 0; }
    BasePin* GetPin(int) override { return nullptr; }
};

// Adds the compressor's configuration interface to the plain filter. The one question it answers
// is the size of the configuration state; dialogs, driver messages and the state's contents all
// give E_NOTIMPL.
class CompressorDouble : public PlainFilter, public IAMVfwCompressDialogs {
  public:
    CompressorDouble(const Guid& clsid, int32_t stateSize)
        : PlainFilter(clsid), stateSize_(stateSize) {}
    HRESULT ShowDialog(int32_t, void*) override { return E_NOTIMPL; }
    // A null `state` asks for the size alone, and that is the supported form. `size` is checked
    // first, so a null `size` gives E_POINTER whatever `state` is, and a call that passes a buffer
    // gets E_NOTIMPL with *size left untouched.
    HRESULT GetState(void* state, int32_t* size) override {
        if (!size)
            return E_POINTER;
        if (state)
            return E_NOTIMPL;
        *size = stateSize_;
        return S_OK;
    }
    HRESULT SetState(const void*, int32_t) override { return E_NOTIMPL; }
    HRESULT SendDriverMessage(int32_t, intptr_t, intptr_t) override { return E_NOTIMPL; }

  private:
    int32_t stateSize_;
};

// Differs from PlainFilter only in implementing the settings interface: its presence is what can
// be observed, since each call on it answers E_NOTIMPL and no setting is stored.
class LameDouble : public PlainFilter, public IAudioEncoderProperties {
  public:
    explicit LameDouble(const Guid& clsid) : PlainFilter(clsid) {}
    HRESULT get_Bitrate(uint32_t*) override { return E_NOTIMPL; }
    HRESULT set_Bitrate(uint32_t) override { return E_NOTIMPL; }
    HRESULT get_Variable(uint32_t*) override { return E_NOTIMPL; }
    HRESULT set_Variable(uint32_t) override { return E_NOTIMPL; }
    HRESULT get_SampleRate(uint32_t*) override { return E_NOTIMPL; }
    HRESULT set_SampleRate(uint32_t) override { return E_NOTIMPL; }
    HRESULT get_SampleOverlap(uint32_t*) override { return E_NOTIMPL; }
    HRESULT set_SampleOverlap(uint32_t) override { return E_NOTIMPL; }
    HRESULT DefaultAudioEncoderProperties() override { return E_NOTIMPL; }
    HRESULT ApplyChanges() override { return E_NOTIMPL; }
};

// Shared by the x264 and xvid doubles, so their entries are told apart by short name and not by
// class identifier.
constexpr Guid kCompressorClsid = "{5A0F3C21-8E44-4B7A-9C1D-2E3F4A5B6C01}"_guid;

// Registers a filter without setting a category or a short name, which stay at the defaults of
// FilterEntry. `clsid` must be well-formed GUID text, because the parse result is dereferenced
// without a test. `lameProperties` selects the class that the factory creates.
void registerFilter(FilterRegistry& registry, const std::string& module, const char* clsid,
                    const char* name, bool lameProperties = false) {
    FilterEntry entry;
    entry.clsid = *Guid::parse(clsid);
    entry.friendlyName = name;
    entry.modulePath = module;
    // The factory captures its own copy of the identifier and the flag, because it can run long
    // after this function has returned and `entry` has been moved away.
    Guid id = entry.clsid;
    entry.factory = [id, lameProperties](RefPtr<IBaseFilter>* filter) {
        if (lameProperties)
            *filter = makeRef<LameDouble>(id);
        else
            *filter = makeRef<PlainFilter>(id);
        return S_OK;
    };
    registry.registerFilter(std::move(entry));
}

// Registers a compressor in the video compressor category. The state size comes from the file
// name's suffix, or is `defaultSize` without one: "x264-100.so" reports 100 bytes and "x264.so"
// 9048.
void registerCompressor(FilterRegistry& registry, const std::string& module, const char* shortName,
                        const std::string& suffix, int32_t defaultSize) {
    // The suffix is expected to be a decimal number; atoi turns text that does not start with one
    // into 0.
    int32_t size = suffix.empty() ? defaultSize : int32_t(std::atoi(suffix.c_str()));
    FilterEntry entry;
    entry.category = CLSID_VideoCompressorCategory;
    entry.clsid = kCompressorClsid;
    entry.shortName = shortName;
    entry.friendlyName = std::string(shortName) + " stand-in";
    entry.modulePath = module;
    // The size is captured by value, so each filter made from this entry reports the size its
    // module was registered with, even when several copies of the module are loaded.
    entry.factory = [size](RefPtr<IBaseFilter>* filter) {
        *filter = makeRef<CompressorDouble>(kCompressorClsid, size);
        return S_OK;
    };
    registry.registerFilter(std::move(entry));
}

}  // namespace

// C linkage keeps the exported name unmangled, so that it can be looked up by name, and default
// visibility exports it even if the build hides symbols. The same holds for the register function
// below.
extern "C" __attribute__((visibility("default"))) int tessaly_plugin_abi() {
    return kPluginAbi;
}

// Chooses what to register from the module's file name alone, so `modulePath` must carry the name
// of the copy and must not be null. Returns 0 after registering and 1, with nothing registered,
// for a name it does not know.
extern "C" __attribute__((visibility("default"))) int tessaly_plugin_register(
    FilterRegistry* registry, const char* modulePath) {
    std::string module = modulePath;
    // For "/tmp/xvid-64.so" the name becomes "xvid-64", the base "xvid" and the suffix "64". A
    // path without a slash also works, since npos + 1 is 0. The split is at the first hyphen, so
    // later hyphens stay in the suffix.
    std::string name = module.substr(module.rfind('/') + 1);
    name = name.substr(0, name.rfind(".so"));
    std::string base = name.substr(0, name.find('-'));
    std::string suffix = name.find('-') == std::string::npos ? "" : name.substr(name.find('-') + 1);
    FilterRegistry& r = *registry;

    if (base == "x264") {
        registerCompressor(r, module, "x264", suffix, 9048);
    } else if (base == "xvid") {
        registerCompressor(r, module, "xvid", suffix, 3532);
    } else if (base == "lame") {
        registerFilter(r, module, "{B8D27088-FF5F-4B7C-98DC-0E91A1696286}", "LAME stand-in",
                       suffix != "plain");
    } else if (base == "mkvmux") {
        registerFilter(r, module, "{1E1299A2-9D42-4F12-8791-D79E376F4143}",
                       "Matroska mux stand-in");
    } else if (base == "mkvsplit") {
        registerFilter(r, module, "{55DA30FC-F16B-49FC-BAA5-AE59FC65F82D}",
                       "Matroska splitter stand-in");
    } else if (base == "splitterpack") {
        // No suffix satisfies both this test and the next one, so the undivided pack registers all
        // four filters, while "a" and "b" share them out without overlap.
        if (suffix.empty() || suffix == "a") {
            registerFilter(r, module, "{47E792CF-0BBE-4F7A-859C-194B0768650A}", "pack 1 stand-in");
            registerFilter(r, module, "{61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}", "pack 2 stand-in");
            registerFilter(r, module, "{DC257063-045F-4BE2-BD5B-E12279C464F0}", "pack 3 stand-in");
        }
        if (suffix.empty() || suffix == "b")
            registerFilter(r, module, "{773EAEDE-D5EE-4FCE-9C8F-C4F53D0A2F73}", "pack 4 stand-in");
    } else if (base == "ffdshow") {
        // The video decoder is registered for either name; the suffix only leaves out the audio
        // one.
        if (suffix != "video")
            registerFilter(r, module, "{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}",
                           "ffdshow audio stand-in");
        registerFilter(r, module, "{04FE9017-F873-410E-871E-AB91661A4EF7}",
                       "ffdshow video stand-in");
    } else {
        return 1;
    }
    return 0;
}
