// The arithmetic of input probing: texts and bitrate estimates.
#include "engine/ProbeRules.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/MediaDetector.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {
namespace {

// Checks the functions that turn probed numbers into display texts and bitrate estimates, and then
// the conversion of media types in MediaDetector::ReportedType. No media file is opened: the
// inputs are plain numbers or format blocks built in memory. The text tests sit on the edges where
// rounding, units or the clock change. The estimates run through a table of cases, and the type
// test writes a format block, converts it and reads the fields back.
TEST(ProbeRules, durationText) {
    EXPECT_EQ(durationText(0), "00:00:00");
    EXPECT_EQ(durationText(59.999), "00:00:59");
    EXPECT_EQ(durationText(3661.5), "01:01:01");
    EXPECT_EQ(durationText(25 * 3600.0), "01:00:00");
    EXPECT_EQ(durationText(86399.9), "23:59:59");
    EXPECT_EQ(durationText(-5), "00:00:00");
    EXPECT_EQ(durationText(std::numeric_limits<double>::quiet_NaN()), "00:00:00");
}

TEST(ProbeRules, sizeText) {
    EXPECT_EQ(sizeText(0), "0.00 KB");
    EXPECT_EQ(sizeText(1536), "1.50 KB");
    // The unit is chosen from the byte count before rounding. 1048575 bytes are still below 1 MB,
    // and 1023.999 KB then rounds up to 1024.00 KB.
    EXPECT_EQ(sizeText((1u << 20) - 1), "1024.00 KB");
    EXPECT_EQ(sizeText(1u << 20), "1.00 MB");
    EXPECT_EQ(sizeText((1u << 30) - 1), "1024.00 MB");
    EXPECT_EQ(sizeText(1u << 30), "1.00 GB");
    // The cast keeps the shift in 64 bits: 5 x 2^32 bytes are 20 x 2^30, which is 20 GB.
    EXPECT_EQ(sizeText(uint64_t(5) << 32), "20.00 GB");
}

TEST(ProbeRules, bitrateText) {
    EXPECT_EQ(bitrateText(0), "0.00 kbps");
    // Bitrates step by 1000, not 1024, but the unit is again chosen before rounding: 999.999 kbps
    // is shown as 1000.00 kbps.
    EXPECT_EQ(bitrateText(999999), "1000.00 kbps");
    EXPECT_EQ(bitrateText(1e6), "1.00 Mbps");
    EXPECT_EQ(bitrateText(2345678), "2.35 Mbps");
    EXPECT_EQ(bitrateText(1e9), "1.00 Gbps");
}

// The rows of the table fill the fields by position, so their order matters: first the inputs of
// estimateBitrates, then the expected rates in bits per second.
struct BitrateCase {
    const char* what;
    uint64_t size;
    double duration;
    uint32_t audioHeader, videoHeader;
    bool hasAudio;
    uint32_t total, audio, video;
};

TEST(ProbeRules, BitrateEstimates) {
    // A stated audio rate is taken from the total and the video gets the rest: 1000000 - 192000 =
    // 808000. With nothing stated, a total of 2000000 gives the audio 640000, while 1000000 is
    // split in half. A video rate that does not fit is cut: 5000000 becomes 4000000 - 1000000 =
    // 3000000. In the two-hour case, 900000000 x 8 no longer fits in 32 bits before the division
    // by 7200.
    const BitrateCase cases[] = {
        // size x 8 / duration = total.
        {"stated audio, no video", 125000, 1.0, 192000, 0, true, 1000000, 192000, 808000},
        {"nothing stated, large total", 250000, 1.0, 0, 0, true, 2000000, 640000, 1360000},
        {"nothing stated, small total", 125000, 1.0, 0, 0, true, 1000000, 500000, 500000},
        {"video states too much", 500000, 1.0, 1000000, 5000000, true, 4000000, 1000000, 3000000},
        {"video stated, audio from the rest", 500000, 1.0, 0, 3000000, true, 4000000, 1000000,
         3000000},
        {"video stated above the total", 125000, 1.0, 0, 3000000, true, 1000000, 0, 1000000},
        {"no audio stream", 125000, 1.0, 0, 0, false, 1000000, 0, 1000000},
        {"no audio stream, video below total", 125000, 1.0, 0, 700000, false, 1000000, 0, 700000},
        {"over two hours", 900000000, 7200.0, 128000, 0, true, 1000000, 128000, 872000},
        // Without a duration there is no total; the stated video bitrate stays.
        {"no duration", 125000, 0.0, 192000, 5000000, true, 0, 192000, 5000000},
        {"no duration, nothing stated", 125000, 0.0, 0, 0, true, 0, 0, 0},
        // The audio exceeds a tiny total: the video keeps what it states (0 stays 0).
        {"audio above total", 10, 1.0, 192000, 0, true, 80, 192000, 0},
        {"audio above total, video stated", 10, 1.0, 192000, 64000, true, 80, 192000, 64000},
        // A total beyond 32 bits saturates.
        {"huge total", uint64_t(1) << 40, 1.0, 0, 0, false, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
    };
    for (const BitrateCase& c : cases) {
        // Adds the name of the case to a failure message, since all cases share the same checks.
        SCOPED_TRACE(c.what);
        InputBitrates r =
            estimateBitrates(c.size, c.duration, c.audioHeader, c.videoHeader, c.hasAudio);
        EXPECT_EQ(r.total, c.total);
        EXPECT_EQ(r.audio, c.audio);
        EXPECT_EQ(r.video, c.video);
        // A total of 0 alone does not say whether it was computed, so the flag must follow the
        // duration.
        EXPECT_EQ(r.totalKnown, c.duration > 0);
    }
}

// The detector reports video as VIDEOINFOHEADER types, as probing reads them.
TEST(MediaDetectorTypes, VideoBecomesVideoInfo) {
    Mpeg2VideoInfo avc;
    avc.hdr.bmi.width = 1920;
    avc.hdr.bmi.height = 1080;
    avc.hdr.bmi.compression = makeFourCc("AVC1");
    // In units of 100 ns this is about 41.7 ms, or 23.976 frames per second; the odd value shows
    // that the field is copied unrounded.
    avc.hdr.avgTimePerFrame = 417083;
    avc.hdr.bitRate = 8000000;
    // The sequence header makes the block longer than the plain video header, so the conversion
    // has to deal with extra data.
    avc.sequenceHeader = {0, 0, 0, 1, 0x67};
    MediaType type(MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video);
    type.format = avc.toBytes();
    type.temporalCompression = true;
    MediaType reported = MediaDetector::ReportedType(type);
    EXPECT_EQ(reported.subType, MEDIASUBTYPE_AVC1);
    EXPECT_EQ(reported.formatType, FORMAT_VideoInfo);
    EXPECT_TRUE(reported.temporalCompression);
    auto vih = VideoInfoHeader::read(reported.format);
    // read gives an empty result for a block it cannot parse, so this must hold before the fields
    // are used.
    ASSERT_TRUE(vih);
    EXPECT_EQ(vih->bmi.width, 1920);
    EXPECT_EQ(vih->bmi.height, 1080);
    EXPECT_EQ(vih->avgTimePerFrame, 417083);
    EXPECT_EQ(vih->bitRate, 8000000u);

    // The second header version is converted too. VIDEOINFOHEADER has no fields for the picture
    // aspect, so the 16:9 set here has no place in the result.
    VideoInfoHeader2 vih2;
    vih2.bmi.width = 720;
    vih2.bmi.height = 576;
    vih2.pictAspectRatioX = 16;
    vih2.pictAspectRatioY = 9;
    MediaType second = makeVideoInfo2Type(MEDIASUBTYPE_MPEG2_VIDEO, vih2);
    auto fromSecond = VideoInfoHeader::read(MediaDetector::ReportedType(second).format);
    ASSERT_TRUE(fromSecond);
    EXPECT_EQ(fromSecond->bmi.width, 720);

    // Audio, already VIDEOINFOHEADER video, unknown formats and short blocks stay as they are.
    WaveFormatEx wfx;
    wfx.formatTag = WAVE_FORMAT_MPEGLAYER3;
    wfx.samplesPerSec = 44100;
    MediaType audio = makeWaveFormatType(MEDIASUBTYPE_MP3, wfx);
    EXPECT_EQ(MediaDetector::ReportedType(audio), audio);
    MediaType dv(MEDIATYPE_Video, MEDIASUBTYPE_dvsd, FORMAT_DvInfo);
    // The content does not matter; non-zero bytes make a cleared or rebuilt block show up in the
    // comparison.
    dv.format.assign(32, 1);
    EXPECT_EQ(MediaDetector::ReportedType(dv), dv);
    MediaType shortBlock(MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video);
    // 20 bytes are too few for the header that the format type promises, so there is nothing to
    // convert and the type must come back unchanged.
    shortBlock.format.assign(20, 0);
    EXPECT_EQ(MediaDetector::ReportedType(shortBlock), shortBlock);
}

}  // namespace
}  // namespace tessaly
