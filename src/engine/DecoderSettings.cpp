/*
 * Brings per-user registry values of ffdshow and the DivX decoder into line with a fixed table of
 * numbers. ConfigureDecoders walks the table in order, passes over rows whose key is absent and
 * asks needsWrite about the others. That check looks at the stored type first and then reads the
 * value with the matching reader, so a row that already holds its number causes no write.
 */
#include "engine/DecoderSettings.h"

#include "platform/UserRegistry.h"

namespace tessaly {

namespace {

constexpr char kFfdshowVideo[] = "Software\\GNU\\ffdshow";
constexpr char kFfdshowAudio[] = "Software\\GNU\\ffdshow_audio";
constexpr char kFfdshowAudioDefault[] = "Software\\GNU\\ffdshow_audio\\default";
constexpr char kDivx[] = "Software\\DivXNetworks\\DivX4Windows";

// Each row stands alone: the "default" subkey of the audio decoder is looked up by itself, so
// mixerOut can be skipped while the other audio rows are handled.
constexpr DecoderSetting kSettings[] = {
    {kFfdshowVideo, "cvid", 1},
    {kFfdshowVideo, "dx50", 9},
    {kFfdshowVideo, "mp4v", 9},
    {kFfdshowVideo, "xvid", 9},
    {kFfdshowVideo, "mpg1", 1},
    {kFfdshowVideo, "mpg2", 5},
    {kFfdshowVideo, "mpegAVI", 5},
    {kFfdshowVideo, "wmv1", 12},
    {kFfdshowVideo, "wmv2", 12},
    {kFfdshowVideo, "wmv3", 12},
    {kFfdshowVideo, "wvc1", 12},
    {kFfdshowVideo, "wvp2", 12},
    {kFfdshowAudio, "iadpcm", 1},
    {kFfdshowAudio, "ac3", 15},
    {kFfdshowAudio, "aac", 8},
    {kFfdshowAudio, "dts", 17},
    {kFfdshowAudio, "mp2", 7},
    {kFfdshowAudio, "mp3", 7},
    {kFfdshowAudio, "wma1", 1},
    {kFfdshowAudio, "wma2", 1},
    {kFfdshowAudioDefault, "mixerOut", 1},
    {kDivx, "Disable Logo", 1},
    {kDivx, "AVC 7x Logo", 0},
    {kDivx, "Extended Overlay Mode", 0},
};

constexpr size_t kValueBufferBytes = 4;

// Whether the stored value must be replaced by the table's number. The values were read into a
// 4-byte buffer, so a string or byte block that does not fit (a string with its terminator) reads
// as a failure and is replaced too.
bool needsWrite(const UserRegistry& store, const DecoderSetting& s) {
    auto type = store.valueType(s.key, s.name);
    if (!type)
        return true;
    switch (*type) {
        case UserRegistry::ValueType::Dword:
            return store.readDword(s.key, s.name) != s.value;
        case UserRegistry::ValueType::String: {
            auto text = store.readString(s.key, s.name);
            // The terminator counts towards the 4 bytes: "123" takes 4 and stays, "1234" takes 5
            // and is replaced.
            return !text || text->size() + 1 > kValueBufferBytes;
        }
        case UserRegistry::ValueType::Bytes: {
            auto bytes = store.readBytes(s.key, s.name);
            return !bytes || bytes->size() > kValueBufferBytes;
        }
    }
    return true;
}

}  // namespace

std::span<const DecoderSetting> decoderSettingsTable() {
    return kSettings;
}

void ConfigureDecoders(UserRegistry& store) {
    // Declared before the loop so that it spans all the checks and writes.
    UserRegistry::Batch batch(store);
    for (const DecoderSetting& s : kSettings) {
        if (!store.keyExists(s.key))
            continue;
        if (needsWrite(store, s))
            store.writeDword(s.key, s.name, s.value);
    }
}

}  // namespace tessaly
