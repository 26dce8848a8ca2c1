// "WM ASF Writer" (class CLSID_WMAsfWriter): writes a Windows Media (ASF) file and encodes its
// streams itself, as a profile says (IConfigAsfWriter). Until a profile is applied the writer has
// no pins; ConfigureFilterUsingProfile creates one input pin per stream of the profile, in stream
// order: "Audio Input 01" for the audio stream (16-bit PCM; it proposes the profile's rate and
// channels and converts others), "Video Input 01" for the video stream (24-bit RGB of exactly
// the profile's frame size). Encoding and writing are described in AsfEncoder.h, the profile in
// AsfProfile.h.
//
// A profile is taken only while the writer is stopped and none of its pins is connected
// (VFW_E_NOT_STOPPED, VFW_E_ALREADY_CONNECTED otherwise); a profile it cannot honour is refused
// with the reader's code and leaves the writer unconfigured (no pins, no profile).
//
// Threads: configuration on the graph thread; see MuxFilter.h for the rest.
#pragma once

#include <optional>
#include <string>

#include "avformat/mux/AsfEncoder.h"
#include "avformat/mux/AsfProfile.h"
#include "avformat/mux/MuxFilter.h"

namespace tessaly {

class AsfWriter : public MuxFilter, public IConfigAsfWriter {
  public:
    static HRESULT Create(RefPtr<IBaseFilter>* filter);

    // IConfigAsfWriter
    HRESULT ConfigureFilterUsingProfile(const std::string& profileText) override;
    HRESULT GetCurrentProfileText(std::string* profileText) override;

  protected:
    AsfWriter();
    ~AsfWriter() override;

    HRESULT CheckInputType(int pinIndex, const MediaType& type) override;
    HRESULT GetInputType(int pinIndex, int position, MediaType* type) override;
    HRESULT startWriting(const std::string& path, const std::vector<MediaType>& types) override;
    HRESULT writeSample(int stream, MediaSample* sample) override;
    HRESULT endStream(int stream) override;
    HRESULT finishWriting() override;
    void abandonWriting() override;

  private:
    enum class Role { Audio, Video };
    std::optional<Role> roleOfPin(int pinIndex) const;

    // Configuration (graph thread, filter lock).
    std::optional<AsfProfile> profile_;
    std::string profileText_;
    std::vector<Role> pinRoles_;

    // Streaming (write lock).
    AsfEncoder encoder_;
    std::vector<Role> streamRoles_;
};

}  // namespace tessaly
