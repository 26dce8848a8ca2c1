// The render module: registers the "Video Renderer", the "Audio Renderer" and the "Null
// Renderer" as legacy filters with renderer input pins. The video and audio renderers carry a
// preferred merit, so that intelligent connection renders decoded pictures and sound to them; the
// audio renderer is also listed among the audio renderers. The Null Renderer takes any type and is
// therefore never inserted by intelligent connection (merit "do not use"): it would otherwise
// swallow any stream no decoder took, and be offered as a splitter for unknown containers; it is
// created by class id or display name.
#include <string>
#include <vector>

#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/PluginLoader.h"
#include "mediakit/RendererInterfaces.h"
#include "render/AudioRenderer.h"
#include "render/NullRenderer.h"
#include "render/VideoRenderer.h"

namespace tessaly {
namespace {

FilterEntry rendererEntry(const Guid& category, const Guid& clsid, const char* friendlyName,
                          uint32_t merit, std::vector<RegPinType> types,
                          RefPtr<IBaseFilter> (*create)(), const std::string& modulePath) {
    FilterEntry e;
    e.category = category;
    e.clsid = clsid;
    e.friendlyName = friendlyName;
    e.registration.merit = merit;
    RegPin input;
    input.flags = REG_PINFLAG_B_RENDERER;
    input.types = std::move(types);
    e.registration.pins = {std::move(input)};
    e.modulePath = modulePath;
    e.factory = [create](RefPtr<IBaseFilter>* filter) -> HRESULT {
        if (!filter)
            return E_POINTER;
        *filter = create();
        return S_OK;
    };
    return e;
}

void registerRenderers(FilterRegistry& registry, const std::string& modulePath) {
    const std::vector<RegPinType> video = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32},
                                           {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
    const std::vector<RegPinType> audio = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
                                           {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}};
    registry.registerFilter(rendererEntry(CLSID_LegacyAmFilterCategory, CLSID_VideoRenderer,
                                          "Video Renderer", MERIT_PREFERRED, video,
                                          &VideoRenderer::create, modulePath));
    for (const Guid& category : {CLSID_LegacyAmFilterCategory, CLSID_AudioRendererCategory})
        registry.registerFilter(rendererEntry(category, CLSID_AudioRenderer, "Audio Renderer",
                                              MERIT_PREFERRED, audio, &AudioRenderer::create,
                                              modulePath));
    registry.registerFilter(rendererEntry(CLSID_LegacyAmFilterCategory, CLSID_NullRenderer,
                                          "Null Renderer", MERIT_DO_NOT_USE, {{Guid{}, Guid{}}},
                                          &NullRenderer::create, modulePath));
}

}  // namespace
}  // namespace tessaly

TESSALY_PLUGIN_MODULE(tessaly::registerRenderers)
