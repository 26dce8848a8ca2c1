/*
 * Builds the writer's profile by appending fixed XML lines and decimal values to one string. The
 * outer function writes the profile head, then the optional audio stream, then the video stream,
 * and closes the element. Both stream builders begin with the same shared head and add their own
 * media type. Only numbers and built-in words are inserted, so nothing needs XML escaping.
 */
#include "engine/WmvProfileText.h"

#include <string_view>

#include "engine/AudioRules.h"

namespace tessaly {

namespace {

constexpr uint32_t kWmaSampleRate = 44100;

// Appends `before`, the decimal value, then `after`.
void appendValue(std::string& text, std::string_view before, uint64_t value,
                 std::string_view after) {
    text += before;
    text += std::to_string(value);
    text += after;
}

// The opening of a stream's configuration, alike for both streams but for the major type, the
// stream number and name, the bitrate and the decoder complexity.
void appendStreamHead(std::string& t, std::string_view majorType, uint32_t streamNumber,
                      std::string_view streamName, uint32_t bitrate,
                      std::string_view decoderComplexity) {
    t += "   <streamconfig majortype=\"";
    t += majorType;
    t += "\" \n";
    appendValue(t, "      streamnumber=\"", streamNumber, "\" \n");
    t += "      streamname=\"";
    t += streamName;
    t += " Stream\" \n";
    t += "      inputname=\"";
    t += streamName;
    t += "409\" \n";
    appendValue(t, "      bitrate=\"", bitrate, "\" \n");
    t += "      bufferwindow=\"5000\" \n";
    t += "      reliabletransport=\"0\" \n";
    t += "      decodercomplexity=\"";
    t += decoderComplexity;
    t += "\" \n";
    t += "      rfc1766langid=\"en-us\" \n";
    t += "      > \n";
}

// The requested bitrate only selects the entry. Bitrate and block alignment must come from the
// same result, because the text states both and they describe one encoder format.
void appendAudioStream(std::string& t, uint32_t audioBitrate) {
    WmaBitrate wma = ChooseWmaBitrate(audioBitrate);
    appendStreamHead(t, "{73647561-0000-0010-8000-00AA00389B71}", 1, "Audio", wma.bitrate, "");
    t += "      <wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\"  \n";
    t += "         bfixedsizesamples=\"1\" \n";
    t += "         btemporalcompression=\"0\" \n";
    // The samples are declared as fixed in size, so the sample size equals the block alignment
    // written again below.
    appendValue(t, "         lsamplesize=\"", wma.blockAlignment, "\"> \n");
    // 353 is 0x161, the same format tag that opens the subtype above; the two must agree.
    t += "         <waveformatex wFormatTag=\"353\" \n";
    t += "            nChannels=\"2\" \n";
    appendValue(t, "            nSamplesPerSec=\"", kWmaSampleRate, "\" \n");
    // Rounds up to whole bytes: 128000 gives 16000, and 64001 gives 8001. Widening to 64 bits
    // first keeps the added 7 from overflowing.
    appendValue(t, "            nAvgBytesPerSec=\"", (uint64_t(wma.bitrate) + 7) / 8, "\" \n");
    appendValue(t, "            nBlockAlign=\"", wma.blockAlignment, "\" \n");
    t += "            wBitsPerSample=\"16\" \n";
    t += "            codecdata=\"008800000F0000000000\"/> \n";
    t += "      </wmmediatype>\n";
    t += "   </streamconfig>\n";
}

void appendVideoStream(std::string& t, uint32_t streamNumber, uint64_t frameDuration,
                       uint32_t videoBitrate, uint32_t width, uint32_t height) {
    appendStreamHead(t, "{73646976-0000-0010-8000-00AA00389B71}", streamNumber, "Video",
                     videoBitrate, "MP");
    t += "      <videomediaprops maxkeyframespacing=\"100000000\" \n";
    t += "         quality=\"85\"/> \n";
    // The first group of this subtype holds the characters "WMV3" with the lowest byte first,
    // matching the bicompression value further down.
    t += "      <wmmediatype subtype=\"{33564D57-0000-0010-8000-00AA00389B71}\"  \n";
    t += "         bfixedsizesamples=\"0\" \n";
    t += "         btemporalcompression=\"1\" \n";
    t += "         lsamplesize=\"0\"> \n";
    // Repeats the bitrate from the stream head; a change to one must be made to the other.
    appendValue(t, "         <videoinfoheader dwbitrate=\"", videoBitrate, "\" \n");
    t += "                          dwbiterrorrate=\"0\" \n";
    // In units of 100 ns, so 25 frames per second is 400000.
    appendValue(t, "                          avgtimeperframe=\"", frameDuration, "\"> \n");
    // Source and target both cover the whole frame, so the profile asks for neither cropping nor
    // scaling. Right and bottom are exclusive and therefore equal the width and height.
    for (const char* rect : {"rcsource", "rctarget"}) {
        t += "            <";
        t += rect;
        t += " left=\"0\" \n";
        t += "                      top=\"0\" \n";
        appendValue(t, "                      right=\"", width, "\" \n");
        appendValue(t, "                      bottom=\"", height, "\"/> \n");
    }
    appendValue(t, "            <bitmapinfoheader biwidth=\"", width, "\" \n");
    appendValue(t, "               biheight=\"", height, "\" \n");
    t += "               biplanes=\"1\" \n";
    t += "               bibitcount=\"24\" \n";
    t += "               bicompression=\"WMV3\" \n";
    t += "               bisizeimage=\"0\" \n";
    t += "               bixpelspermeter=\"0\" \n";
    t += "               biypelspermeter=\"0\" \n";
    t += "               biclrused=\"0\" \n";
    t += "               biclrimportant=\"0\"/> \n";
    t += "         </videoinfoheader>\n";
    t += "      </wmmediatype>\n";
    t += "   </streamconfig>\n";
}

}  // namespace

std::string buildWmvProfileText(uint32_t audioBitrate, uint64_t frameDuration,
                                uint32_t videoBitrate, uint32_t width, uint32_t height) {
    std::string t;
    // Avoids repeated reallocation while appending; a longer text would still grow as needed.
    t.reserve(4096);
    // 589824 is 0x90000, which holds version 9.0 with the major number in the upper 16 bits.
    t += "<profile version=\"589824\" \n";
    t += "   storageformat=\"1\" \n";
    t += "   name=\"Tessaly\" \n";
    t += "   description=\"\"> \n";
    // Stream numbers run from 1 without a gap, so the video moves to 2 only when an audio stream
    // is written before it.
    uint32_t videoStream = 1;
    if (audioBitrate != 0) {
        appendAudioStream(t, audioBitrate);
        videoStream = 2;
    }
    appendVideoStream(t, videoStream, frameDuration, videoBitrate, width, height);
    t += "</profile> \n";
    return t;
}

}  // namespace tessaly
