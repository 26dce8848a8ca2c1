/*
 * Encodes uncompressed 24-bit pictures and 16-bit PCM to WMV2 and WMA2 and writes them into one
 * ASF file through FFmpeg. open() sets up the encoders in the profile's stream order, then the
 * file and its header. Pictures are converted to YUV on the caller's thread and encoded on
 * another, while sound is resampled, queued into codec-sized frames and encoded on the caller's
 * thread. Both paths meet in drain(), which writes packets under formatMutex. finish() flushes
 * both encoders before the trailer, whereas abandon() drops the work without one.
 */
#include "avformat/mux/AsfEncoder.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "avformat/mux/MuxMediaTypes.h"
#include "avformat/mux/MuxOutputFile.h"
#include "avformat/mux/PictureEncodeThread.h"
#include "common/MediaTypeMapping.h"
#include "common/RgbYuvKernels.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaSample.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace tessaly {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Pictures converted ahead of the encoding thread: one being encoded, one waiting, one being
// filled, and one the codec may still refer to.
constexpr size_t kVideoFrames = 4;

// FFmpeg learns only that the write failed; the file keeps the precise error, which writeError()
// later prefers.
int writeToFile(void* opaque, uint8_t* data, int size) {
    auto* file = static_cast<MuxOutputFile*>(opaque);
    return succeeded(file->write(data, size_t(size))) ? size : AVERROR(EIO);
}

// Lets FFmpeg go back in the file, as it does to complete the ASF header when the trailer is
// written. AVSEEK_SIZE only asks for the size and moves nothing. With a size of 1000, SEEK_END and
// -24 give 976; a target below 0 is refused before the cast to unsigned could make it huge.
int64_t seekInFile(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<MuxOutputFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    int64_t target;
    switch (whence) {
        case AVSEEK_SIZE:
            return int64_t(file->size());
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = int64_t(file->position()) + offset;
            break;
        case SEEK_END:
            target = int64_t(file->size()) + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0 || failed(file->seek(uint64_t(target))))
        return AVERROR(EINVAL);
    return target;
}

}  // namespace

// Everything that belongs to one output file. open() makes a fresh one, and finish() and abandon()
// destroy it, so a null s_ means no file is being written and the other calls do nothing.
struct AsfEncoder::State {
    // The video encoder runs on a thread of its own (PictureEncodeThread.h); the format context,
    // its I/O and the file are shared by both streams' writes and guarded by this lock.
    std::mutex formatMutex;
    MuxOutputFile file;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVPacket* packet = nullptr;       // the audio stream's (streaming thread)
    AVPacket* videoPacket = nullptr;  // the video stream's (encoding thread, then at the end)
    bool headerWritten = false;

    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    Bgr24ToYuv420 toYuv;  // WMV carries no colour tag: BT.601, as its decoders read it
    PictureEncodeThread videoThread{[this](AVFrame* frame) { return encodeVideo(frame); }};
    // Counted in frames, the unit of the video encoder's time base; the next picture gets at least
    // this value.
    int64_t nextVideoPts = 0;
    ReferenceTime frameDuration = 0;
    uint32_t rowBytes = 0;
    int width = 0, height = 0;
    bool bottomUp = true;
    // True until openVideo() has fully succeeded, so writeVideo() and endVideo() do nothing for a
    // stream that is absent or failed to open. audioEnded works the same way.
    bool videoEnded = true;

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* audioFrame = nullptr;
    uint8_t** converted = nullptr;
    int convertedCapacity = 0;
    int inChannels = 0;
    int inRate = 0;
    // Counted in samples at the encoder's rate, not the input's.
    int64_t nextAudioPts = 0;
    bool audioStarted = false;
    bool audioEnded = true;

    // The thread has to stop before anything is freed, because its callback uses the video codec,
    // videoPacket and the format context.
    ~State() {
        videoThread.stop();
        release();
    }

    void release() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        swr_free(&resampler);
        if (fifo)
            av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_frame_free(&audioFrame);
        // All channel planes share one block that starts at converted[0], so that block is freed
        // first and the pointer array after it.
        if (converted)
            av_freep(&converted[0]);
        av_freep(&converted);
        convertedCapacity = 0;
        av_packet_free(&packet);
        av_packet_free(&videoPacket);
        if (format)
            avformat_free_context(format);
        format = nullptr;
        // FFmpeg may have replaced the I/O buffer since open(), so it is freed through io->buffer
        // and not through the pointer first allocated. avio_context_free() does not free it.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        videoStream = audioStream = nullptr;
    }

    // The file's error when it has one (it says more than FFmpeg's code), else FFmpeg's
    // (format lock held).
    HRESULT writeError(int averror) {
        if (failed(file.status()))
            return file.status();
        return hresultFromAverror(averror);
    }

    // Takes every packet the codec has ready and hands it to the file. EAGAIN means the codec
    // needs more input and EOF that it is fully flushed; both are normal ends. Encoding runs
    // outside the lock, so one stream's codec does not hold up the other stream's writes.
    HRESULT drain(AVCodecContext* codec, AVStream* stream, AVPacket* out) {
        for (;;) {
            int r = avcodec_receive_packet(codec, out);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0)
                return hresultFromAverror(r);
            // The writer may choose its own stream time base when the header is written; ASF
            // counts milliseconds. Frame 3 at 25 frames per second, in units of 1/25 s, becomes
            // 120.
            av_packet_rescale_ts(out, codec->time_base, stream->time_base);
            out->stream_index = stream->index;
            std::lock_guard lock(formatMutex);
            // Takes over the packet's data and leaves the packet blank, so the same one serves the
            // next turn. Packets may be held back until the other stream catches up.
            r = av_interleaved_write_frame(format, out);
            if (r < 0)
                return writeError(r);
        }
        // Output is buffered, so a failed file write need not show in the calls above; the file's
        // own status is checked as well.
        std::lock_guard lock(formatMutex);
        return file.status();
    }

    // Encoding thread.
    HRESULT encodeVideo(AVFrame* frame) {
        int r = avcodec_send_frame(video, frame);
        if (r < 0)
            return hresultFromAverror(r);
        return drain(video, videoStream, videoPacket);
    }

    // The profile gives the picture size. The input type supplies the row order, where a positive
    // height means bottom-up, and the frame duration when the profile has none.
    HRESULT openVideo(const AsfVideoProfile& p, const MediaType& type) {
        auto bitmap = readVideoBitmap(type);
        if (!bitmap)
            return VFW_E_TYPE_NOT_ACCEPTED;
        width = int(p.width);
        height = int(p.height);
        bottomUp = bitmap->bmi.height > 0;
        rowBytes = dibRowBytes(width, 24);
        frameDuration = p.frameDuration > 0 ? p.frameDuration : bitmap->avgTimePerFrame;
        if (frameDuration <= 0)
            return VFW_E_UNSUPPORTED_VIDEO;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
        if (!codec)
            return VFW_E_NO_DECOMPRESSOR;
        video = avcodec_alloc_context3(codec);
        if (!video)
            return E_OUTOFMEMORY;
        AVRational rate = frameRateFromDuration(frameDuration);
        video->width = width;
        video->height = height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, which is why pts values can be plain frame numbers.
        video->time_base = AVRational{rate.den, rate.num};
        video->framerate = rate;
        video->bit_rate = p.bitrate;
        video->rc_max_rate = p.bitrate;
        // The buffer size in bits: 1000000 bits per second over 3000 ms gives 3000000. The product
        // is formed in 64 bits and capped, as it could overflow an int.
        video->rc_buffer_size =
            int(std::min<int64_t>(int64_t(p.bitrate) * p.bufferWindowMs / 1000, INT32_MAX));
        video->qcompress = float(p.quality) / 100.0f;
        // Key frame spacing turned from 100 ns units into frames: 30000000 at 400000 per frame
        // gives 75. The clamp turns a spacing of 0 into 1, which makes every picture a key frame.
        int64_t gop = std::llround(double(p.maxKeyFrameSpacing) / double(frameDuration));
        video->gop_size = int(std::clamp<int64_t>(gop, 1, 100000));
        video->max_b_frames = 0;
        // Must be set before avcodec_open2(), which decides then where the codec's header data
        // goes.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int r = avcodec_open2(video, codec, nullptr);
        if (r < 0)
            return hresultFromAverror(r);
        videoStream = avformat_new_stream(format, nullptr);
        if (!videoStream)
            return E_OUTOFMEMORY;
        // Copied after the codec is open, because opening fills in the extradata that the file
        // header needs.
        avcodec_parameters_from_context(videoStream->codecpar, video);
        videoStream->time_base = video->time_base;
        toYuv.setMatrix(kBt601);
        videoPacket = av_packet_alloc();
        if (!videoPacket)
            return E_OUTOFMEMORY;
        HRESULT hr = videoThread.start(width, height, AV_PIX_FMT_YUV420P, kVideoFrames);
        if (failed(hr))
            return hr;
        videoEnded = false;
        return S_OK;
    }

    HRESULT openAudio(const AsfAudioProfile& p, const MediaType& type) {
        auto wfx = readWaveFormat(type);
        if (!wfx || wfx->bitsPerSample != 16)
            return VFW_E_TYPE_NOT_ACCEPTED;
        inChannels = wfx->channels;
        inRate = int(wfx->samplesPerSec);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        if (!codec)
            return VFW_E_NO_DECOMPRESSOR;
        audio = avcodec_alloc_context3(codec);
        if (!audio)
            return E_OUTOFMEMORY;
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = int(p.sampleRate);
        av_channel_layout_default(&audio->ch_layout, int(p.channels));
        audio->bit_rate = p.bitrate;
        audio->time_base = AVRational{1, int(p.sampleRate)};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int r = avcodec_open2(audio, codec, nullptr);
        if (r < 0)
            return hresultFromAverror(r);
        audioStream = avformat_new_stream(format, nullptr);
        if (!audioStream)
            return E_OUTOFMEMORY;
        avcodec_parameters_from_context(audioStream->codecpar, audio);
        audioStream->time_base = audio->time_base;

        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, inChannels);
        // One resampler does three jobs: it changes the rate, maps the channels, and turns
        // interleaved 16-bit samples into the planar floats the encoder takes.
        r = swr_alloc_set_opts2(&resampler, &audio->ch_layout, AV_SAMPLE_FMT_FLTP,
                                audio->sample_rate, &inLayout, AV_SAMPLE_FMT_S16, inRate, 0,
                                nullptr);
        av_channel_layout_uninit(&inLayout);
        if (r < 0 || swr_init(resampler) < 0)
            return VFW_E_UNSUPPORTED_AUDIO;
        // Room for four codec frames is only a starting size; the queue grows when more is
        // written.
        fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(p.channels), audio->frame_size * 4);
        audioFrame = av_frame_alloc();
        if (!fifo || !audioFrame)
            return E_OUTOFMEMORY;
        audioFrame->format = AV_SAMPLE_FMT_FLTP;
        audioFrame->nb_samples = audio->frame_size;
        av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
        audioFrame->sample_rate = audio->sample_rate;
        if (av_frame_get_buffer(audioFrame, 0) < 0)
            return E_OUTOFMEMORY;
        audioEnded = false;
        return S_OK;
    }

    // Grows the conversion buffer when needed and otherwise reuses it. The old contents are not
    // kept, so it must be called before converting, not between converting and queueing.
    HRESULT ensureConverted(int samples) {
        if (samples <= convertedCapacity)
            return S_OK;
        if (converted)
            av_freep(&converted[0]);
        av_freep(&converted);
        int channels = audio->ch_layout.nb_channels;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, channels, samples,
                                               AV_SAMPLE_FMT_FLTP, 0) < 0)
            return E_OUTOFMEMORY;
        convertedCapacity = samples;
        return S_OK;
    }

    // Encodes whole codec frames and leaves the remainder queued for the next call. With final
    // set, the remainder goes out too, filled up with silence: 5000 samples at a frame size of
    // 2048 make two full frames and one of 904 samples plus 1144 of silence.
    HRESULT encodeQueuedAudio(bool final) {
        int frameSize = audio->frame_size;
        while (av_audio_fifo_size(fifo) >= frameSize || (final && av_audio_fifo_size(fifo) > 0)) {
            // The encoder may still hold a reference to the buffer sent last time; this gives the
            // frame a buffer of its own before it is overwritten.
            if (av_frame_make_writable(audioFrame) < 0)
                return E_OUTOFMEMORY;
            int n = av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), frameSize);
            if (n < 0)
                return E_FAIL;
            if (n < frameSize)
                av_samples_set_silence(audioFrame->data, n, frameSize - n,
                                       audio->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
            audioFrame->nb_samples = frameSize;
            audioFrame->pts = nextAudioPts;
            nextAudioPts += frameSize;
            int r = avcodec_send_frame(audio, audioFrame);
            if (r < 0)
                return hresultFromAverror(r);
            HRESULT hr = drain(audio, audioStream, packet);
            if (failed(hr))
                return hr;
        }
        return S_OK;
    }
};

AsfEncoder::AsfEncoder() = default;
AsfEncoder::~AsfEncoder() = default;

HRESULT AsfEncoder::open(const std::string& path, const AsfProfile& profile,
                         const std::optional<MediaType>& videoType,
                         const std::optional<MediaType>& audioType) {
    s_ = std::make_unique<State>();
    State& s = *s_;
    if (avformat_alloc_output_context2(&s.format, nullptr, "asf", nullptr) < 0 || !s.format)
        return E_OUTOFMEMORY;
    s.packet = av_packet_alloc();
    if (!s.packet)
        return E_OUTOFMEMORY;
    // Streams in the profile's order.
    auto openVideo = [&]() -> HRESULT {
        return videoType && profile.video ? s.openVideo(*profile.video, *videoType) : S_OK;
    };
    auto openAudio = [&]() -> HRESULT {
        return audioType && profile.audio ? s.openAudio(*profile.audio, *audioType) : S_OK;
    };
    // The order of creation fixes the stream numbers in the file, so the profile's first stream
    // must be opened first.
    HRESULT hr = profile.audioFirst() ? openAudio() : openVideo();
    if (succeeded(hr))
        hr = profile.audioFirst() ? openVideo() : openAudio();
    if (failed(hr))
        return hr;

    // Opened only after both encoders accepted their types, so a refused type does not touch the
    // path.
    hr = s.file.open(path);
    if (failed(hr))
        return hr;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return E_OUTOFMEMORY;
    // From here the buffer belongs to s.io and release() frees it; only when this call fails must
    // it be freed here.
    s.io = avio_alloc_context(buffer, kIoBufferBytes, 1, &s.file, nullptr, writeToFile, seekInFile);
    if (!s.io) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int r = avformat_write_header(s.format, nullptr);
    if (r < 0)
        return s.writeError(r);
    // Pushes the header out of the buffer now, so that a full or unwritable disk fails open() and
    // not some later sample.
    avio_flush(s.io);
    s.headerWritten = true;
    return s.file.status();
}

// Converts on the calling thread and leaves encoding to the other one. S_OK therefore means the
// picture was queued; an encoding failure comes back from a later call or from endVideo().
HRESULT AsfEncoder::writeVideo(MediaSample* sample) {
    if (!s_ || !s_->video || s_->videoEnded)
        return S_OK;
    State& s = *s_;
    if (uint64_t(sample->GetActualDataLength()) < uint64_t(s.rowBytes) * uint64_t(s.height))
        return VFW_E_BUFFER_UNDERFLOW;
    AVFrame* picture = s.videoThread.slot();
    if (!picture) {
        HRESULT kept = s.videoThread.result();
        return failed(kept) ? kept : E_OUTOFMEMORY;
    }
    const uint8_t* rows = sample->GetPointer();
    int stride = int(s.rowBytes);
    // Bottom-up pictures are read from their last row with a negative stride, which turns them
    // upright without a copy. At 640x480 that is offset 919680 and stride -1920.
    if (s.bottomUp) {
        rows += size_t(s.rowBytes) * size_t(s.height - 1);
        stride = -stride;
    }
    if (!s.toYuv.convert({rows, stride}, s.width, s.height, picture->data[0], picture->linesize[0],
                         picture->data[1], picture->linesize[1], picture->data[2],
                         picture->linesize[2]))
        return E_OUTOFMEMORY;
    ReferenceTime start = 0, stop = 0;
    int64_t pts = s.nextVideoPts;
    // The start time is rounded to a frame number but cannot fall behind the count, because pts
    // must rise. At 400000 per frame, a start of 2000000 gives 5 and leaves a gap if 3 was due; a
    // start of 1210000 rounds to 3 but becomes 4 if 3 is already used.
    if (succeeded(sample->GetTime(&start, &stop)))
        pts = std::max<int64_t>(pts, std::llround(double(start) / double(s.frameDuration)));
    picture->pts = pts;
    s.nextVideoPts = pts + 1;
    s.videoThread.submit();
    return S_OK;
}

HRESULT AsfEncoder::writeAudio(MediaSample* sample) {
    if (!s_ || !s_->audio || s_->audioEnded)
        return S_OK;
    State& s = *s_;
    int frameBytes = s.inChannels * 2;
    int inSamples = sample->GetActualDataLength() / frameBytes;
    if (inSamples <= 0)
        return S_OK;
    // Only the first sample's time is used; later sound follows on by sample count. A start of
    // 5000000 (half a second) at 44100 Hz gives 22050.
    if (!s.audioStarted) {
        s.audioStarted = true;
        ReferenceTime start = 0, stop = 0;
        // Also a start before 0 (a decoder's priming): the writer moves every stream later by as
        // much, so sound and picture stay in step.
        if (succeeded(sample->GetTime(&start, &stop)))
            s.nextAudioPts = std::llround(double(start) * s.audio->sample_rate / 1e7);
    }
    // swr_get_out_samples() gives an upper bound that includes what the resampler still holds, so
    // the conversion has room for all its output.
    HRESULT hr = s.ensureConverted(swr_get_out_samples(s.resampler, inSamples));
    if (failed(hr))
        return hr;
    const uint8_t* in = sample->GetPointer();
    int out = swr_convert(s.resampler, s.converted, s.convertedCapacity, &in, inSamples);
    if (out < 0)
        return hresultFromAverror(out);
    if (out > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(s.converted), out) < out)
        return E_OUTOFMEMORY;
    return s.encodeQueuedAudio(false);
}

HRESULT AsfEncoder::endVideo() {
    if (!s_ || !s_->video || s_->videoEnded)
        return S_OK;
    State& s = *s_;
    s.videoEnded = true;
    // The codec and videoPacket pass from the encoding thread to this one, so the queued pictures
    // must be finished before the null frame starts the flush.
    HRESULT hr = s.videoThread.finish();
    if (failed(hr))
        return hr;
    int r = avcodec_send_frame(s.video, nullptr);
    if (r < 0 && r != AVERROR_EOF)
        return hresultFromAverror(r);
    return s.drain(s.video, s.videoStream, s.videoPacket);
}

HRESULT AsfEncoder::endAudio() {
    if (!s_ || !s_->audio || s_->audioEnded)
        return S_OK;
    State& s = *s_;
    s.audioEnded = true;
    // At least one sample of room, so the buffer exists even when no sound was ever written.
    HRESULT hr = s.ensureConverted(std::max(swr_get_out_samples(s.resampler, 0), 1));
    if (failed(hr))
        return hr;
    // Null input draws out the tail the resampler was holding back; it must be queued before the
    // final, padded frame is made.
    int out = swr_convert(s.resampler, s.converted, s.convertedCapacity, nullptr, 0);
    if (out > 0)
        av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(s.converted), out);
    hr = s.encodeQueuedAudio(true);
    if (failed(hr))
        return hr;
    int r = avcodec_send_frame(s.audio, nullptr);
    if (r < 0 && r != AVERROR_EOF)
        return hresultFromAverror(r);
    return s.drain(s.audio, s.audioStream, s.packet);
}

HRESULT AsfEncoder::finish() {
    if (!s_)
        return S_OK;
    State& s = *s_;
    HRESULT hr = endVideo();
    if (succeeded(hr))
        hr = endAudio();
    // The trailer is written only after a written header and two clean flushes. The file is closed
    // in either case, and the first failure is the one returned.
    if (succeeded(hr) && s.headerWritten) {
        int r = av_write_trailer(s.format);
        if (r < 0)
            hr = s.writeError(r);
        avio_flush(s.io);
        if (succeeded(hr))
            hr = s.file.status();
    }
    HRESULT closed = s.file.close();
    s_.reset();
    return failed(hr) ? hr : closed;
}

void AsfEncoder::abandon() {
    if (!s_)
        return;
    // Encoding has to stop first, since its thread could still be writing to the file being given
    // up.
    s_->videoThread.stop();
    s_->file.abandon();
    s_.reset();
}

}  // namespace tessaly
