/*
 * Turns a media subtype into a readable format name by trying the most specific reading first.
 * Fixed MPEG subtypes are compared directly, then a name embedded in the subtype is read, then a
 * four-character code is looked up in the table. Whatever matches none of these comes out in the
 * subtype's own text form.
 */
#include "engine/VideoCodecNames.h"

#include <cctype>

#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

struct KnownCode {
    const char* code;  // upper case
    const char* name;
};

// clang-format off
constexpr KnownCode kKnownCodes[] = {
    {"H264", "H.264"}, {"AVC1", "H.264"}, {"X264", "H.264"}, {"DAVC", "H.264"},
    {"HEVC", "H.265"}, {"XVID", "MPEG-4 Part 2"}, {"DIVX", "MPEG-4 Part 2"},
    {"DX50", "MPEG-4 Part 2"}, {"FMP4", "MPEG-4 Part 2"}, {"MP4V", "MPEG-4 Part 2"},
    {"MP43", "MS-MPEG4 v3"}, {"DIV3", "MS-MPEG4 v3"}, {"MP42", "MS-MPEG4 v2"},
    {"MPG4", "MS-MPEG4 v1"}, {"WMV1", "Windows Media Video 7"}, {"WMV2", "Windows Media Video 8"},
    {"WMV3", "Windows Media Video 9"}, {"WVC1", "VC-1"}, {"MJPG", "Motion JPEG"},
    {"DVSD", "DV"}, {"VP80", "VP8"}, {"VP90", "VP9"}, {"AV01", "AV1"}, {"THEO", "Theora"},
    {"VP6F", "VP6"}, {"VP60", "VP6"}, {"VP61", "VP6"}, {"VP62", "VP6"}, {"VP6A", "VP6"},
    {"FLV1", "Sorenson H.263"}, {"H263", "H.263"}, {"CVID", "Cinepak"},
};
// clang-format on

constexpr uint16_t kCodecSubtypeData2 = 0x5453, kCodecSubtypeData3 = 0x594C;

}  // namespace

std::string describeVideoSubtype(const Guid& subtype) {
    if (subtype == MEDIASUBTYPE_MPEG2_VIDEO)
        return "MPEG-2";
    if (subtype == MEDIASUBTYPE_MPEG1Video || subtype == MEDIASUBTYPE_MPEG1Payload ||
        subtype == MEDIASUBTYPE_MPEG1Packet)
        return "MPEG-1";
    if (subtype.data2 == kCodecSubtypeData2 && subtype.data3 == kCodecSubtypeData3) {
        std::string name;
        // The name may fill all eight bytes, so it need not end in a zero; an empty one falls
        // through to the tests below.
        for (uint8_t c : subtype.data4) {
            if (c == 0)
                break;
            name += std::isprint(c) ? char(c) : '?';
        }
        if (!name.empty())
            return name;
    }
    // Values up to 0xFFFF, such as 0x0161, are numeric format tags and would not read as four
    // characters.
    if (subtype.isFourCc() && subtype.data1 > 0xFFFF) {
        std::string code, upper;
        for (int i = 0; i < 4; ++i) {
            // The first character sits in the lowest byte: 0x34363248 reads as "H264" and gives
            // "H.264 (H264)".
            auto c = uint8_t(subtype.data1 >> (8 * i));
            if (c == 0 || c == ' ')
                continue;
            code += std::isprint(c) ? char(c) : '?';
            // The table is searched in upper case while the brackets keep the original spelling,
            // so "xvid" gives "MPEG-4 Part 2 (xvid)".
            upper += char(std::toupper(std::isprint(c) ? c : '?'));
        }
        for (const KnownCode& k : kKnownCodes)
            if (upper == k.code)
                return std::string(k.name) + " (" + code + ")";
        return code;
    }
    return subtype.toString();
}

bool isDecodedPictureSubtype(const Guid& subtype) {
    // Other uncompressed types, further RGB depths included, answer false.
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32 ||
           subtype == MEDIASUBTYPE_YV12;
}

}  // namespace tessaly
