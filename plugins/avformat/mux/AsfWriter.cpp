/*
 * Joins the mux filter's pins to an AsfEncoder. Applying a profile gives each pin a role, audio or
 * video, and the type checks and proposals answer from that role and the stored profile. Once
 * writing starts, a second list of roles, indexed by stream rather than by pin, sends each sample
 * and end of stream to the right half of the encoder. The configuration and type methods take the
 * filter lock themselves; the writing methods take no lock here.
 */
#include "avformat/mux/AsfWriter.h"

#include <cstdlib>

#include "avformat/mux/MuxMediaTypes.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

// Limits for the audio input, wider than the profile's own 48 kHz and 2 channels because the
// encoder converts the rate and the channels.
constexpr uint32_t kMinInputRate = 8000;
constexpr uint32_t kMaxInputRate = 192000;
constexpr uint32_t kMaxInputChannels = 8;

}  // namespace

HRESULT AsfWriter::Create(RefPtr<IBaseFilter>* filter) {
    if (!filter)
        return E_POINTER;
    *filter = RefPtr<IBaseFilter>::adopt(new AsfWriter());
    return S_OK;
}

AsfWriter::AsfWriter() : MuxFilter(CLSID_WMAsfWriter, false) {
    setVisiblePinCount(0);
}
AsfWriter::~AsfWriter() = default;

HRESULT AsfWriter::ConfigureFilterUsingProfile(const std::string& profileText) {
    std::lock_guard lock(filterLock());
    if (state() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    // A connected pin has agreed its type against the old profile, so the roles must not change
    // under it.
    for (int i = 0; i < inputPinCount(); ++i) {
        if (inputPin(i)->isConnected())
            return VFW_E_ALREADY_CONNECTED;
    }
    // Whatever happens next, the old profile is gone.
    profile_.reset();
    profileText_.clear();
    pinRoles_.clear();
    // Done before parsing, so the early return below leaves no pin showing.
    setVisiblePinCount(0);

    AsfProfile profile;
    HRESULT hr = parseAsfProfile(profileText, &profile);
    if (failed(hr))
        return hr;

    std::vector<Role> roles;
    // Pins follow the stream numbers: with video as 1 and audio as 2, pin 0 is video and pin 1 is
    // audio. The else branch can add video untested, since the parser refuses a profile without
    // streams and audioFirst() is true when there is audio alone.
    if (profile.audioFirst()) {
        roles.push_back(Role::Audio);
        if (profile.video)
            roles.push_back(Role::Video);
    } else {
        roles.push_back(Role::Video);
        if (profile.audio)
            roles.push_back(Role::Audio);
    }
    for (size_t i = 0; i < roles.size(); ++i) {
        std::string name = roles[i] == Role::Audio ? "Audio Input 01" : "Video Input 01";
        // Pins are reused under a new name where they exist; only missing ones are added.
        if (int(i) < inputPinCount()) {
            inputPin(int(i))->rename(name);
        } else {
            addInputPin(name);
        }
    }
    pinRoles_ = roles;
    profile_ = profile;
    profileText_ = profileText;
    // Last, when the roles and the profile that the pins answer from are in place.
    setVisiblePinCount(int(roles.size()));
    return S_OK;
}

// Gives back the text exactly as it was passed in, not one rebuilt from the parsed values.
HRESULT AsfWriter::GetCurrentProfileText(std::string* profileText) {
    if (!profileText)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    if (!profile_)
        return E_UNEXPECTED;
    *profileText = profileText_;
    return S_OK;
}

// Takes no lock, so the caller must hold the filter lock. A role returned here means that profile_
// is set and has that stream, which the callers rely on when they dereference it.
std::optional<AsfWriter::Role> AsfWriter::roleOfPin(int pinIndex) const {
    if (!profile_ || pinIndex < 0 || pinIndex >= int(pinRoles_.size()))
        return std::nullopt;
    return pinRoles_[size_t(pinIndex)];
}

HRESULT AsfWriter::CheckInputType(int pinIndex, const MediaType& type) {
    std::lock_guard lock(filterLock());
    auto role = roleOfPin(pinIndex);
    if (!role)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*role == Role::Video) {
        if (type.majorType != MEDIATYPE_Video || type.subType != MEDIASUBTYPE_RGB24 ||
            type.formatType != FORMAT_VideoInfo)
            return VFW_E_TYPE_NOT_ACCEPTED;
        auto vih = VideoInfoHeader::read(type.formatBytes());
        // A negative width becomes a huge unsigned number and fails the match. The height is
        // compared without its sign, so -480 (top-down) fits a profile of 480.
        if (!vih || vih->bmi.bitCount != 24 || vih->bmi.compression != 0 ||
            uint32_t(vih->bmi.width) != profile_->video->width ||
            uint32_t(std::abs(vih->bmi.height)) != profile_->video->height)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // The frame duration has to come from somewhere: the profile or, when that has 0, the
        // input.
        if (profile_->video->frameDuration <= 0 && vih->avgTimePerFrame <= 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    if (type.majorType != MEDIATYPE_Audio || type.subType != MEDIASUBTYPE_PCM)
        return VFW_E_TYPE_NOT_ACCEPTED;
    auto wfx = readWaveFormat(type);
    // 16-bit samples take 2 bytes per channel, so 6 channels need a block alignment of 12.
    if (!wfx || wfx->formatTag != WAVE_FORMAT_PCM || wfx->bitsPerSample != 16 ||
        wfx->channels == 0 || wfx->channels > kMaxInputChannels ||
        wfx->samplesPerSec < kMinInputRate || wfx->samplesPerSec > kMaxInputRate ||
        wfx->blockAlign != wfx->channels * 2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT AsfWriter::GetInputType(int pinIndex, int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (!type)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    auto role = roleOfPin(pinIndex);
    // One type is proposed per pin, at position 0.
    if (!role || position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (*role == Role::Video) {
        const AsfVideoProfile& v = *profile_->video;
        VideoInfoHeader vih;
        vih.avgTimePerFrame = v.frameDuration;
        vih.bmi.width = int32_t(v.width);
        vih.bmi.height = int32_t(v.height);
        vih.bmi.bitCount = 24;
        vih.bmi.sizeImage = dibImageBytes(vih.bmi.width, vih.bmi.height, 24);
        *type = makeVideoInfoType(MEDIASUBTYPE_RGB24, vih);
        return S_OK;
    }
    const AsfAudioProfile& a = *profile_->audio;
    WaveFormatEx wfx;
    wfx.formatTag = WAVE_FORMAT_PCM;
    wfx.channels = uint16_t(a.channels);
    wfx.samplesPerSec = a.sampleRate;
    wfx.bitsPerSample = 16;
    wfx.blockAlign = uint16_t(a.channels * 2);
    // For 44100 Hz stereo: a block of 4 bytes, so 176400 bytes per second.
    wfx.avgBytesPerSec = a.sampleRate * wfx.blockAlign;
    *type = makeWaveFormatType(MEDIASUBTYPE_PCM, wfx);
    return S_OK;
}

// Streams are told apart by major type, not by pin index, so a list that lacks one of the
// profile's streams still maps correctly. What is not video counts as audio, which holds because
// CheckInputType accepts only these two.
HRESULT AsfWriter::startWriting(const std::string& path, const std::vector<MediaType>& types) {
    if (!profile_)
        return VFW_E_NOT_CONNECTED;
    std::optional<MediaType> video, audio;
    streamRoles_.clear();
    for (const MediaType& type : types) {
        if (type.majorType == MEDIATYPE_Video) {
            video = type;
            streamRoles_.push_back(Role::Video);
        } else {
            audio = type;
            streamRoles_.push_back(Role::Audio);
        }
    }
    return encoder_.open(path, *profile_, video, audio);
}

// `stream` is the position in the list given to startWriting(), which must have run first; it is
// not range-checked.
HRESULT AsfWriter::writeSample(int stream, MediaSample* sample) {
    return streamRoles_[size_t(stream)] == Role::Video ? encoder_.writeVideo(sample)
                                                       : encoder_.writeAudio(sample);
}

// Drains one encoder only; the file stays open until finishWriting() or abandonWriting().
HRESULT AsfWriter::endStream(int stream) {
    return streamRoles_[size_t(stream)] == Role::Video ? encoder_.endVideo() : encoder_.endAudio();
}

HRESULT AsfWriter::finishWriting() {
    return encoder_.finish();
}

void AsfWriter::abandonWriting() {
    encoder_.abandon();
}

}  // namespace tessaly
