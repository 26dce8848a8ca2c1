/*
 * Constructs the renderer and hands it out only as a base filter pointer.
 */
#include "render/NullRenderer.h"

#include "mediakit/RendererInterfaces.h"

namespace tessaly {

RefPtr<IBaseFilter> NullRenderer::create() {
    return RefPtr<IBaseFilter>::adopt(new NullRenderer());
}

NullRenderer::NullRenderer() : BaseRenderer(CLSID_NullRenderer) {}

}  // namespace tessaly
