// MediaDetector: opens a media file the way playback would and tells its streams without
// decoding anything. The file source is chosen by the graph (AddSourceFilter, by content); when
// its output is a byte stream, the splitter for it is found by intelligent connection (the
// registered filters that take the stream's type, best merit first); when the source already
// delivers elementary streams, its own outputs are the streams.
//
// Each stream is one output pin of the splitter (or source): its media type as the detector
// reports it (video converted to a VIDEOINFOHEADER type, as the program's probing expects;
// audio as the splitter offers it, normally WAVEFORMATEX) and its length from the pin's
// position interface (or the splitter's).
//
// Ownership: the detector owns a small graph holding the source and the splitter, never run,
// released with the detector. Not thread-safe: one thread (the user-interface thread probes).
#pragma once

#include <string>
#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/MediaType.h"
#include "platform/Hresult.h"

namespace tessaly {

class FilterRegistry;
class FilterGraph;

class MediaDetector {
  public:
    // Components from `registry` (the process-wide one when null).
    explicit MediaDetector(FilterRegistry* registry = nullptr);
    ~MediaDetector();
    MediaDetector(const MediaDetector&) = delete;
    MediaDetector& operator=(const MediaDetector&) = delete;

    // Opens `path`. Fails with the source's code (0x80070002 for a missing file,
    // VFW_E_UNKNOWN_FILE_TYPE when nothing reads it, ...), or with the last connection failure
    // (VFW_E_CANNOT_CONNECT when no splitter was registered for the stream) when no splitter
    // takes the source's byte stream.
    HRESULT open(const std::string& path);

    int streamCount() const { return int(streams_.size()); }
    // The stream's media type; E_INVALIDARG past the end, VFW_E_NO_TYPES when the pin offers
    // none.
    HRESULT streamMediaType(int index, MediaType* type) const;
    // The stream's length in seconds; E_INVALIDARG past the end, the position interface's
    // failure (E_NOTIMPL without one) when the length cannot be read.
    HRESULT streamLength(int index, double* seconds) const;
    // The source filter (its pins offer the byte-stream reader); null before a successful open.
    IBaseFilter* sourceFilter() const { return source_.get(); }

    // A video type with a VIDEOINFOHEADER2, MPEG-1 or MPEG-2 video block as the same type with a
    // VIDEOINFOHEADER (subtype and facts kept; a picture shown turned a quarter has the size it
    // is shown at); any other type unchanged.
    static MediaType ReportedType(const MediaType& type);

  private:
    void close();
    HRESULT connectSplitter(IPin* sourceOutput);

    FilterRegistry* registry_;
    RefPtr<FilterGraph> graph_;
    RefPtr<IBaseFilter> source_;
    RefPtr<IBaseFilter> splitter_;  // null when the source delivers elementary streams
    std::vector<RefPtr<IPin>> streams_;
};

}  // namespace tessaly
