// GraphSlots: the graph objects of the conversion engine. Each slot holds one reference; all
// are empty between graphs. The engine fills them while it builds a graph and empties them in a
// fixed order when it stops it.
#pragma once

#include "filters/FilterControls.h"
#include "mediakit/CaptureGraphBuilder.h"
#include "mediakit/Filter.h"
#include "mediakit/GraphInterfaces.h"
#include "mediakit/Seeking.h"

namespace tessaly {

struct GraphSlots {
    RefPtr<CaptureGraphBuilder> builder;
    RefPtr<IGraphBuilder> graph;
    RefPtr<IBaseFilter> multiplexer;
    RefPtr<IBaseFilter> source;
    RefPtr<IBaseFilter> videoPostProcessor;
    RefPtr<IBaseFilter> audioPostProcessor;
    RefPtr<IBaseFilter> analyzer;
    RefPtr<IVideoAnalyzerControl> analyzerControl;
    RefPtr<IBaseFilter> videoProcessor;
    RefPtr<IVideoProcessorControl> videoProcessorControl;
    RefPtr<IBaseFilter> videoEncoder;
    RefPtr<IBaseFilter> audioEncoder;
    // Graph interfaces taken by the start sequence.
    RefPtr<IMediaFilter> mediaFilter;
    RefPtr<IMediaControl> mediaControl;
    RefPtr<IMediaEventEx> mediaEvent;
    RefPtr<IMediaPosition> position;  // the analysis graph's position source
    RefPtr<IMediaSeeking> seeking;    // the video processor's or the multiplexer's

    bool hasPositionSource() const { return position || seeking; }
};

}  // namespace tessaly
