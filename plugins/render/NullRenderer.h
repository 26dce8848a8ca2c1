// NullRenderer: the "Null Renderer" component. It takes any media type and discards every
// sample at its time (the kit renderer's scheduling against the graph clock, at once without
// one), and reports EC_COMPLETE when its stream ends, so a stream nobody wants to see or hear can
// still run to its end with the rest of a graph.
//
// Threads: as the kit renderer (BaseRenderer.h).
#pragma once

#include "mediakit/BaseRenderer.h"

namespace tessaly {

class NullRenderer : public BaseRenderer {
  public:
    static RefPtr<IBaseFilter> create();

    HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
    HRESULT DoRenderSample(MediaSample*) override { return S_OK; }

  protected:
    NullRenderer();
};

}  // namespace tessaly
