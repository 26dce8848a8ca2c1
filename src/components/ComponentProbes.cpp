/*
 * Decides whether a component is usable by trying it out. probeComponent picks the probe; most
 * begin by creating a filter from its display name, and then check an interface, a state size or
 * the version of the registering module. Versions are found by class id through the same registry
 * that creates the filters, so both answers describe one environment. Any step that fails makes
 * the component count as missing, and no result is cached.
 */
#include "components/ComponentProbes.h"

#include <dlfcn.h>
#include <xvid.h>

#include "engine/FilterCreation.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterRegistry.h"
#include "platform/VersionNote.h"

namespace tessaly {

namespace {

// Each display name is a category prefix joined to the filter's own part by literal concatenation,
// so the macros are needed only until the names are built.
#define FILTERS "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\"
#define COMPRESSORS "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\"

constexpr char kX264Codec[] = COMPRESSORS "x264";
constexpr char kXvidCodec[] = COMPRESSORS "xvid";
constexpr char kLameFilter[] = FILTERS "{B8D27088-FF5F-4B7C-98DC-0E91A1696286}";
constexpr char kMatroskaMuxer[] = FILTERS "{1E1299A2-9D42-4F12-8791-D79E376F4143}";
constexpr char kMatroskaSplitter[] = FILTERS "{55DA30FC-F16B-49FC-BAA5-AE59FC65F82D}";
constexpr char kSplitterPack1[] = FILTERS "{47E792CF-0BBE-4F7A-859C-194B0768650A}";
constexpr char kSplitterPack2[] = FILTERS "{61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}";
constexpr char kSplitterPack3[] = FILTERS "{DC257063-045F-4BE2-BD5B-E12279C464F0}";
constexpr char kSplitterPack4[] = FILTERS "{773EAEDE-D5EE-4FCE-9C8F-C4F53D0A2F73}";
constexpr char kFfdshowAudio[] = FILTERS "{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}";
constexpr char kFfdshowVideo[] = FILTERS "{04FE9017-F873-410E-871E-AB91661A4EF7}";

#undef FILTERS
#undef COMPRESSORS

// These repeat the ids inside the display names above, because creation goes by name and the
// version lookup by class id; change both together. Components probed without a version have no
// entry here.
constexpr Guid kLameClsid = "{B8D27088-FF5F-4B7C-98DC-0E91A1696286}"_guid;
constexpr Guid kMatroskaSplitterClsid = "{55DA30FC-F16B-49FC-BAA5-AE59FC65F82D}"_guid;
constexpr Guid kSplitterPack1Clsid = "{47E792CF-0BBE-4F7A-859C-194B0768650A}"_guid;
constexpr Guid kSplitterPack2Clsid = "{61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}"_guid;
constexpr Guid kSplitterPack3Clsid = "{DC257063-045F-4BE2-BD5B-E12279C464F0}"_guid;
constexpr Guid kSplitterPack4Clsid = "{773EAEDE-D5EE-4FCE-9C8F-C4F53D0A2F73}"_guid;
constexpr Guid kFfdshowVideoClsid = "{04FE9017-F873-410E-871E-AB91661A4EF7}"_guid;

FilterRegistry& registryOf(const ProbeEnvironment& env) {
    return env.registry ? *env.registry : FilterRegistry::instance();
}

// An empty pointer stands for every creation failure, so callers test only the pointer. The filter
// is released when the last RefPtr to it goes.
RefPtr<IBaseFilter> create(const ProbeEnvironment& env, const char* displayName) {
    RefPtr<IBaseFilter> filter;
    if (failed(CreateFilterFromDisplayName(displayName, &filter, &registryOf(env))))
        return {};
    return filter;
}

bool moduleAtLeast(const ProbeEnvironment& env, const Guid& clsid, FileVersion minimum) {
    // A version that cannot be found counts as too old.
    std::optional<FileVersion> version = registeredModuleVersion(env, clsid);
    return version && version->atLeast(minimum);
}

// The LAME probe: a filter probe whose filter must also offer the encoder's settings.
bool probeLame(const ProbeEnvironment& env) {
    RefPtr<IBaseFilter> filter = create(env, kLameFilter);
    // A filter that can be created but lacks the settings interface fails here, before its version
    // is looked up.
    if (!filter || !query<IAudioEncoderProperties>(filter))
        return false;
    filter.reset();
    return moduleAtLeast(env, kLameClsid, kLameMinimumVersion);
}

bool probeSplitterPack(const ProbeEnvironment& env) {
    // All four in order; the first that fails decides.
    return probeFilter(env, kSplitterPack1, kSplitterPack1Clsid, kSplitterPackMinimumVersion) &&
           probeFilter(env, kSplitterPack2, kSplitterPack2Clsid, kSplitterPackMinimumVersion) &&
           probeFilter(env, kSplitterPack3, kSplitterPack3Clsid, kSplitterPackMinimumVersion) &&
           probeFilter(env, kSplitterPack4, kSplitterPack4Clsid, kSplitterPackLastMinimumVersion);
}

bool probeFfdshow(const ProbeEnvironment& env) {
    // Both decoders are created first; one version check, of the video decoder's module.
    if (!probeCreation(env, kFfdshowAudio) || !probeCreation(env, kFfdshowVideo))
        return false;
    return moduleAtLeast(env, kFfdshowVideoClsid, kFfdshowMinimumVersion);
}

}  // namespace

std::optional<FileVersion> registeredModuleVersion(const ProbeEnvironment& env, const Guid& clsid) {
    // The lookup goes from class id to registry entry, to module path, to version note. It does
    // not create the filter, so it can answer even for one that cannot be created.
    RefPtr<IMoniker> moniker = registryOf(env).findClassId(clsid);
    FilterEntry entry;
    if (!moniker || failed(readFilterEntry(moniker.get(), &entry)) || entry.modulePath.empty())
        return std::nullopt;
    std::optional<VersionInfo> info = readVersionNote(entry.modulePath);
    if (!info)
        return std::nullopt;
    return FileVersion{info->fileVersionMs, info->fileVersionLs};
}

bool probeCreation(const ProbeEnvironment& env, const char* displayName) {
    return bool(create(env, displayName));
}

bool probeFilter(const ProbeEnvironment& env, const char* displayName, const Guid& versionClsid,
                 FileVersion minimum) {
    if (!probeCreation(env, displayName))
        return false;
    return moduleAtLeast(env, versionClsid, minimum);
}

bool probeCodec(const ProbeEnvironment& env, const char* displayName, int32_t stateSize) {
    RefPtr<IBaseFilter> filter = create(env, displayName);
    if (!filter)
        return false;
    RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(filter);
    if (!dialogs)
        return false;
    // With a null buffer GetState reports only the size it would need. The comparison is exact, so
    // a larger state is refused too: for Xvid 3532 passes and 3536 does not.
    int32_t size = 0;
    if (failed(dialogs->GetState(nullptr, &size)))
        return false;
    return size == stateSize;
}

bool xvidLibraryCheck(const std::string& library) {
    // RTLD_NOW makes a library with unresolved functions fail here instead of at the call below,
    // and RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    using GlobalFunction = int (*)(void* handle, int operation, void* param1, void* param2);
    auto global = reinterpret_cast<GlobalFunction>(dlsym(handle, "xvid_global"));
    bool recent = false;
    if (global) {
        // The zeroed structure matters because the call's result is not examined: if nothing is
        // filled in, actual_version stays 0 and the check fails.
        xvid_gbl_info_t info{};
        info.version = kXvidMinimumLibraryVersion;  // the version this caller was built for
        global(nullptr, XVID_GBL_INFO, &info, nullptr);
        // The packed number orders like the version: 1.2.2 is 66050, so 1.3.0 (66304) passes and
        // 1.1.3 (65795) fails.
        recent = info.actual_version >= kXvidMinimumLibraryVersion;
    }
    // `global` points into the library and must not be called after this.
    dlclose(handle);
    return recent;
}

bool probeComponent(Component component, const ProbeEnvironment& env) {
    switch (component) {
        case Component::X264Codec:
            return probeCodec(env, kX264Codec, kX264StateSize);
        case Component::XvidCodec:
            // The library is loaded only after the codec has passed its own probe.
            return probeCodec(env, kXvidCodec, kXvidStateSize) && xvidLibraryCheck(env.xvidLibrary);
        case Component::LameEncoder:
            return probeLame(env);
        case Component::MatroskaMuxer:
            return probeCreation(env, kMatroskaMuxer);
        case Component::MatroskaSplitter:
            return probeFilter(env, kMatroskaSplitter, kMatroskaSplitterClsid,
                               kMatroskaSplitterMinimumVersion);
        case Component::SplitterPack:
            return probeSplitterPack(env);
        case Component::FfdshowDecoders:
            return probeFfdshow(env);
    }
    // Reached only by a value outside the enumeration, which counts as missing.
    return false;
}

}  // namespace tessaly
