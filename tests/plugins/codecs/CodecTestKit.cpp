/*
 * Moves encoded and raw media between files and filters for the codec tests. One path generates a
 * fixture with ffmpeg, cuts it into samples and pushes them through a harness; the other writes
 * the received samples into a container and lets ffmpeg and ffprobe judge it. Both translate
 * between 100 ns sample times and the stream's own time base. The helpers keep no state of their
 * own; the fixture files are what test cases share.
 */
#include "CodecTestKit.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "codeckit/PcmFormat.h"
#include "common/MediaTypeMapping.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly::test {

namespace {
// The unit of sample times as a time base, for av_rescale_q in both directions.
constexpr AVRational kHundredNs{1, 10'000'000};
}

// Any failure gives a result without samples rather than an error code, so callers check that
// samples is not empty. The type alone can be set if the stream turns out to have no usable
// packets.
DemuxedStream demux(const std::string& path, AVMediaType kind) {
    DemuxedStream out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return out;
    // From here on each exit has to close the input. The return above needs no close because
    // avformat_open_input frees the context itself when it fails.
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    // Takes the stream libavformat rates best for this kind, which matters only for a file with
    // several of them.
    int index = av_find_best_stream(fmt, kind, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    AVStream* st = fmt->streams[index];
    std::optional<StreamMediaType> t = mediaTypeForStream(*fmt, *st);
    if (!t) {
        avformat_close_input(&fmt);
        return out;
    }
    out.type = t->type;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == index && pkt->size > 0) {
            SampleSpec s;
            s.data.assign(pkt->data, pkt->data + pkt->size);
            // The conversion rewrites the copied bytes and returns how many of them to keep, so
            // the payload fits the media type chosen above.
            s.data.resize(convertPacketInPlace(t->conversion, s.data.data(), s.data.size()));
            // The presentation time is preferred, and the decoding time stands in when it is
            // missing. With neither, the sample carries no times at all.
            int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE) {
                // With a time base of 1/12800, timestamp 512 becomes 400000, which is 40 ms.
                s.start = av_rescale_q(ts, st->time_base, kHundredNs);
                if (pkt->duration > 0)
                    s.stop = *s.start + av_rescale_q(pkt->duration, st->time_base, kHundredNs);
            }
            s.syncPoint = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            // Measured after the conversion, since streamThrough() sizes the buffers from it.
            out.largestSample = std::max(out.largestSample, s.data.size());
            out.samples.push_back(std::move(s));
        }
        // Also needed for skipped packets, because each successful read hands over a new
        // reference.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return out;
}

HRESULT streamThrough(FilterHarness& h, const MediaType& input,
                      const std::vector<SampleSpec>& samples, size_t largestSample,
                      std::vector<MediaType> accepted) {
    // Types and allocator are offered during connection, so they have to be set before connect().
    h.setUpstreamTypes({input});
    AllocatorProperties props;
    props.cBuffers = 4;
    // At least 64 KiB, which also covers an empty sample list with a largest size of 0.
    props.cbBuffer = int32_t(std::max<size_t>(largestSample, 65536));
    h.setUpstreamAllocator(props);
    h.setDownstreamTypes(std::move(accepted));
    HRESULT hr = h.connect();
    if (failed(hr))
        return hr;
    hr = h.run();
    if (failed(hr))
        return hr;
    for (const SampleSpec& s : samples) {
        // S_FALSE from a push means that the filter takes no more data. It would pass a failure
        // test, so it is turned into E_FAIL.
        hr = h.push(s);
        if (hr != S_OK)
            return failed(hr) ? hr : E_FAIL;
    }
    hr = h.pushEndOfStream();
    if (failed(hr))
        return hr;
    if (!h.waitForEndOfStream(20000))
        return E_ABORT;
    return S_OK;
}

bool writeContainer(const std::string& path, const MediaType& type,
                    const std::vector<ReceivedSample>& packets) {
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str()) < 0)
        return false;
    bool ok = false;
    AVStream* st = avformat_new_stream(oc, nullptr);
    MediaTypeTiming timing;
    AVPacket* pkt = av_packet_alloc();
    // A loop that runs once, so that a break from any step lands on the common cleanup below.
    do {
        if (!st || codecParametersForMediaType(type, st->codecpar, &timing) != S_OK) {
            std::fprintf(stderr, "writeContainer: no codec parameters for the type\n");
            break;
        }
        st->codecpar->codec_tag = 0;  // let the container choose its own code
        // One tick per picture, or 1/25 s if the type gives no frame rate; for audio, one tick per
        // sample frame. This is only a proposal, as the muxer may change it when it writes the
        // header.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            st->time_base = timing.frameRate.num ? av_inv_q(timing.frameRate) : AVRational{1, 25};
        else
            st->time_base = AVRational{1, st->codecpar->sample_rate};
        if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
            break;
        if (avformat_write_header(oc, nullptr) < 0) {
            std::fprintf(stderr, "writeContainer: header refused\n");
            break;
        }
        ok = true;
        for (const ReceivedSample& s : packets) {
            // Gives the packet a fresh buffer and resets its fields, so a sample without times
            // keeps the "no timestamp" value. The same packet can be reused because the
            // interleaved write takes over its contents.
            if (av_new_packet(pkt, int(s.data.size())) < 0) {
                ok = false;
                break;
            }
            std::copy(s.data.begin(), s.data.end(), pkt->data);
            if (succeeded(s.timeResult)) {
                // Uses the stream's time base as it stands after the header, not the one proposed
                // above.
                pkt->pts = av_rescale_q(s.start, kHundredNs, st->time_base);
                pkt->duration = av_rescale_q(s.stop - s.start, kHundredNs, st->time_base);
            }
            // Encoders that reorder pictures give the decoding time as media time. Without one,
            // decoding and presentation order are taken to be the same.
            pkt->dts = s.mediaTime ? av_rescale_q(s.mediaTime->first, kHundredNs, st->time_base)
                                   : pkt->pts;
            if (s.syncPoint)
                pkt->flags |= AV_PKT_FLAG_KEY;
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(oc, pkt) < 0) {
                std::fprintf(stderr, "writeContainer: packet refused\n");
                ok = false;
                break;
            }
        }
        // Reached only after the header was written, and also after a refused packet, since the
        // muxer has to finish what it began.
        if (av_write_trailer(oc) < 0)
            ok = false;
    } while (false);
    av_packet_free(&pkt);
    // Null if a break came before the file was opened. Freeing the context does not close the
    // file, so that comes first.
    if (oc->pb)
        avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

std::string decodeErrors(const std::string& path) {
    CommandResult r = runCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    // A non-zero exit always yields text, even if the tool printed nothing, so an empty result
    // means both a good exit and no messages.
    if (r.exitCode != 0)
        return "ffmpeg exit " + std::to_string(r.exitCode) + ": " + r.errors;
    return r.errors;
}

double probeFirstFrameTime(const std::string& path, bool audio) {
    auto frames = probeFrames(path, audio ? "a:0" : "v:0", "best_effort_timestamp_time");
    return frames.empty() ? -1.0 : probeNumber(frames.front(), "best_effort_timestamp_time", -1);
}

std::string probeStreamField(const std::string& path, const std::string& fields) {
    auto streams = probeStreams(path, fields);
    if (streams.empty())
        return {};
    std::string joined, name;
    std::istringstream names(fields);
    // A later field that ffprobe does not report leaves an empty place: "width,nope" gives "176,".
    while (std::getline(names, name, ',')) {
        if (!joined.empty())
            joined += ',';
        auto it = streams.front().find(name);
        if (it != streams.front().end())
            joined += it->second;
    }
    return joined;
}

// The size per sample must not be 0, or the position would never advance. A last sample may be
// shorter than the others but still gets the full duration.
std::vector<SampleSpec> rawSamples(const std::string& path, size_t bytesPerSample,
                                   ReferenceTime durationPerSample, size_t maxSamples) {
    std::string bytes = readFile(path);
    std::vector<SampleSpec> out;
    for (size_t pos = 0; pos < bytes.size() && out.size() < maxSamples; pos += bytesPerSample) {
        SampleSpec s;
        size_t n = std::min(bytesPerSample, bytes.size() - pos);
        s.data.assign(bytes.begin() + ptrdiff_t(pos), bytes.begin() + ptrdiff_t(pos + n));
        s.start = ReferenceTime(out.size()) * durationPerSample;
        s.stop = *s.start + durationPerSample;
        out.push_back(std::move(s));
    }
    return out;
}

std::string videoFixture(const std::string& file, const std::vector<std::string>& codec,
                         const std::string& source, int frames) {
    // The codec arguments follow the input, so ffmpeg applies them to the output. The clip is
    // cached by file name, so different arguments need a different name.
    std::vector<std::string> a = {"-f", "lavfi", "-i", source, "-frames:v", std::to_string(frames)};
    a.insert(a.end(), codec.begin(), codec.end());
    return ensureFixture(file, a);
}

std::string audioFixture(const std::string& file, const std::vector<std::string>& codec, int rate,
                         int channels) {
    // One expression per channel, separated by bars, with a tone of its own for each: 440 Hz, 550
    // Hz, 660 Hz and so on.
    std::string exprs = "sin(440*2*PI*t)*0.5";
    for (int c = 1; c < channels; ++c)
        exprs += "|sin(" + std::to_string(440 + 110 * c) + "*2*PI*t)*0.4";
    std::vector<std::string> a = {
        "-f", "lavfi", "-i", "aevalsrc=exprs=" + exprs + ":s=" + std::to_string(rate) + ":d=0.5"};
    a.insert(a.end(), codec.begin(), codec.end());
    return ensureFixture(file, a);
}

// A row of 320 pixels takes 960 bytes, a multiple of four, so the raw rows need no DIB padding and
// a picture is exactly 230400 bytes.
std::string rgbFixture() {
    // Rows flipped so that the file holds bottom-up pictures as the program's filters pass them.
    return ensureFixture(
        "codecs_rgb24_320x240_5s.bgr",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=5,noise=alls=12:allf=t,vflip",
         "-pix_fmt", "bgr24", "-f", "rawvideo"});
}

std::string pcmFixture(int rate, int channels) {
    // Rate and channel count are in the name, so that variants do not share a cached file. Stereo
    // at 48000 Hz comes to 384000 bytes.
    std::string name =
        "codecs_pcm_" + std::to_string(rate) + "_" + std::to_string(channels) + ".raw";
    std::string expr = "sin(440*2*PI*t)*0.5";
    std::string exprs = expr;
    for (int c = 1; c < channels; ++c)
        exprs += "|sin(" + std::to_string(330 + 110 * c) + "*2*PI*t)*0.4";
    return ensureFixture(name, {"-f", "lavfi", "-i",
                                "aevalsrc=exprs=" + exprs + ":s=" + std::to_string(rate) + ":d=2",
                                "-c:a", "pcm_s16le", "-f", "s16le"});
}

MediaType rgb24Type(int width, int height, ReferenceTime frameDuration) {
    VideoInfoHeader vih;
    vih.avgTimePerFrame = frameDuration;
    // Width and height are stored as given; a positive height marks a bottom-up picture, which is
    // how rgbFixture() stores its rows.
    vih.bmi.width = width;
    vih.bmi.height = height;
    vih.bmi.bitCount = 24;
    vih.bmi.sizeImage = dibImageBytes(width, height, 24);
    return makeVideoInfoType(MEDIASUBTYPE_RGB24, vih);
}

MediaType pcmType(int rate, int channels) {
    AVChannelLayout layout;
    // Picks the usual layout for the count, for example 5.1 for six channels.
    av_channel_layout_default(&layout, channels);
    return makePcm16Type(rate, layout);
}

size_t totalBytes(const std::vector<ReceivedSample>& samples) {
    size_t n = 0;
    for (const auto& s : samples)
        n += s.data.size();
    return n;
}

}  // namespace tessaly::test
