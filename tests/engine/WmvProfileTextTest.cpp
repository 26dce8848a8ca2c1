/*
 * Compares the generated WMV profile text with expected text, down to the trailing spaces and
 * newlines. Two complete profiles, with and without audio, fix the whole layout; the other tests
 * split the text into lines and look at single values by index. Those indexes depend on the
 * layout: the audio stream comes first and takes 23 lines, which moves the video stream down and
 * changes its number from 1 to 2. A line added to the builder therefore means updating both the
 * full texts and the indexes.
 */
#include "engine/WmvProfileText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tessaly {
namespace {

// The whole profile of a 720p stream at 23.976 frames per second with the top WMA step.
const char kWithAudio[] =
    "<profile version=\"589824\" \n"
    "   storageformat=\"1\" \n"
    "   name=\"Tessaly\" \n"
    "   description=\"\"> \n"
    "   <streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" \n"
    "      streamnumber=\"1\" \n"
    "      streamname=\"Audio Stream\" \n"
    "      inputname=\"Audio409\" \n"
    "      bitrate=\"192040\" \n"
    "      bufferwindow=\"5000\" \n"
    "      reliabletransport=\"0\" \n"
    "      decodercomplexity=\"\" \n"
    "      rfc1766langid=\"en-us\" \n"
    "      > \n"
    "      <wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\"  \n"
    "         bfixedsizesamples=\"1\" \n"
    "         btemporalcompression=\"0\" \n"
    "         lsamplesize=\"4459\"> \n"
    "         <waveformatex wFormatTag=\"353\" \n"
    "            nChannels=\"2\" \n"
    "            nSamplesPerSec=\"44100\" \n"
    "            nAvgBytesPerSec=\"24005\" \n"
    "            nBlockAlign=\"4459\" \n"
    "            wBitsPerSample=\"16\" \n"
    "            codecdata=\"008800000F0000000000\"/> \n"
    "      </wmmediatype>\n"
    "   </streamconfig>\n"
    "   <streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" \n"
    "      streamnumber=\"2\" \n"
    "      streamname=\"Video Stream\" \n"
    "      inputname=\"Video409\" \n"
    "      bitrate=\"2000000\" \n"
    "      bufferwindow=\"5000\" \n"
    "      reliabletransport=\"0\" \n"
    "      decodercomplexity=\"MP\" \n"
    "      rfc1766langid=\"en-us\" \n"
    "      > \n"
    "      <videomediaprops maxkeyframespacing=\"100000000\" \n"
    "         quality=\"85\"/> \n"
    "      <wmmediatype subtype=\"{33564D57-0000-0010-8000-00AA00389B71}\"  \n"
    "         bfixedsizesamples=\"0\" \n"
    "         btemporalcompression=\"1\" \n"
    "         lsamplesize=\"0\"> \n"
    "         <videoinfoheader dwbitrate=\"2000000\" \n"
    "                          dwbiterrorrate=\"0\" \n"
    "                          avgtimeperframe=\"417083\"> \n"
    "            <rcsource left=\"0\" \n"
    "                      top=\"0\" \n"
    "                      right=\"1280\" \n"
    "                      bottom=\"720\"/> \n"
    "            <rctarget left=\"0\" \n"
    "                      top=\"0\" \n"
    "                      right=\"1280\" \n"
    "                      bottom=\"720\"/> \n"
    "            <bitmapinfoheader biwidth=\"1280\" \n"
    "               biheight=\"720\" \n"
    "               biplanes=\"1\" \n"
    "               bibitcount=\"24\" \n"
    "               bicompression=\"WMV3\" \n"
    "               bisizeimage=\"0\" \n"
    "               bixpelspermeter=\"0\" \n"
    "               biypelspermeter=\"0\" \n"
    "               biclrused=\"0\" \n"
    "               biclrimportant=\"0\"/> \n"
    "         </videoinfoheader>\n"
    "      </wmmediatype>\n"
    "   </streamconfig>\n"
    "</profile> \n";

// Without audio the video stream is the only one and takes number 1.
const char kVideoOnly[] =
    "<profile version=\"589824\" \n"
    "   storageformat=\"1\" \n"
    "   name=\"Tessaly\" \n"
    "   description=\"\"> \n"
    "   <streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" \n"
    "      streamnumber=\"1\" \n"
    "      streamname=\"Video Stream\" \n"
    "      inputname=\"Video409\" \n"
    "      bitrate=\"1500000\" \n"
    "      bufferwindow=\"5000\" \n"
    "      reliabletransport=\"0\" \n"
    "      decodercomplexity=\"MP\" \n"
    "      rfc1766langid=\"en-us\" \n"
    "      > \n"
    "      <videomediaprops maxkeyframespacing=\"100000000\" \n"
    "         quality=\"85\"/> \n"
    "      <wmmediatype subtype=\"{33564D57-0000-0010-8000-00AA00389B71}\"  \n"
    "         bfixedsizesamples=\"0\" \n"
    "         btemporalcompression=\"1\" \n"
    "         lsamplesize=\"0\"> \n"
    "         <videoinfoheader dwbitrate=\"1500000\" \n"
    "                          dwbiterrorrate=\"0\" \n"
    "                          avgtimeperframe=\"0\"> \n"
    "            <rcsource left=\"0\" \n"
    "                      top=\"0\" \n"
    "                      right=\"852\" \n"
    "                      bottom=\"480\"/> \n"
    "            <rctarget left=\"0\" \n"
    "                      top=\"0\" \n"
    "                      right=\"852\" \n"
    "                      bottom=\"480\"/> \n"
    "            <bitmapinfoheader biwidth=\"852\" \n"
    "               biheight=\"480\" \n"
    "               biplanes=\"1\" \n"
    "               bibitcount=\"24\" \n"
    "               bicompression=\"WMV3\" \n"
    "               bisizeimage=\"0\" \n"
    "               bixpelspermeter=\"0\" \n"
    "               biypelspermeter=\"0\" \n"
    "               biclrused=\"0\" \n"
    "               biclrimportant=\"0\"/> \n"
    "         </videoinfoheader>\n"
    "      </wmmediatype>\n"
    "   </streamconfig>\n"
    "</profile> \n";

// Splits after each newline and keeps the newline in the piece, so the comparisons below also
// cover the space before it. The text has to end with a newline, as the profiles do; empty text
// gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

TEST(WmvProfileText, WholeProfileWithAudio) {
    // The arguments are audio bitrate, frame duration, video bitrate, width and height. The audio
    // bitrate is itself a step of the table, so it appears unchanged, and its byte rate is 192040
    // / 8 = 24005.
    EXPECT_EQ(buildWmvProfileText(192040, 417083, 2000000, 1280, 720), kWithAudio);
}

TEST(WmvProfileText, WholeProfileWithoutAudio) {
    // An audio bitrate of 0 means no audio stream at all, while 1 already selects the lowest step,
    // as the step test below shows. The frame duration of 0 is written out as 0 and does not drop
    // the attribute.
    std::string text = buildWmvProfileText(0, 0, 1500000, 852, 480);
    EXPECT_EQ(text, kVideoOnly);
    // 4 opening lines, 40 for the video stream and the closing tag make 45.
    EXPECT_EQ(splitLines(text).size(), 45u);
    // Both the stream name and the input name of an audio stream contain this word, so its absence
    // shows that neither was written.
    EXPECT_EQ(text.find("Audio"), std::string::npos);
}

// Checks that the four audio values which vary with the step change together, while the sample
// rate stays at 44100 for all the steps.
TEST(WmvProfileText, AudioLinesFollowTheWmaStep) {
    // Expected lines are stored whole, with indentation and line ending, so a change in spacing
    // fails as well as a wrong number.
    struct Case {
        uint32_t audioBitrate;
        const char* bitrateLine;
        const char* sampleSizeLine;
        const char* avgBytesLine;
        const char* blockAlignLine;
    };
    // In each row the byte rate is the chosen step divided by 8, for example 128040 / 8 = 16005,
    // and the sample size equals the block alignment. The last three rows request rates that are
    // not steps: 100000 lies between 80024 and 128040 and goes up, 320000 is cut to 192040, and 1
    // is raised to 64040.
    const Case cases[] = {
        {192040, "      bitrate=\"192040\" \n", "         lsamplesize=\"4459\"> \n",
         "            nAvgBytesPerSec=\"24005\" \n", "            nBlockAlign=\"4459\" \n"},
        {80024, "      bitrate=\"80024\" \n", "         lsamplesize=\"1858\"> \n",
         "            nAvgBytesPerSec=\"10003\" \n", "            nBlockAlign=\"1858\" \n"},
        {128040, "      bitrate=\"128040\" \n", "         lsamplesize=\"2973\"> \n",
         "            nAvgBytesPerSec=\"16005\" \n", "            nBlockAlign=\"2973\" \n"},
        // A bitrate between steps takes the next step up; anything above the top takes the top.
        {100000, "      bitrate=\"128040\" \n", "         lsamplesize=\"2973\"> \n",
         "            nAvgBytesPerSec=\"16005\" \n", "            nBlockAlign=\"2973\" \n"},
        {320000, "      bitrate=\"192040\" \n", "         lsamplesize=\"4459\"> \n",
         "            nAvgBytesPerSec=\"24005\" \n", "            nBlockAlign=\"4459\" \n"},
        {1, "      bitrate=\"64040\" \n", "         lsamplesize=\"1487\"> \n",
         "            nAvgBytesPerSec=\"8005\" \n", "            nBlockAlign=\"1487\" \n"},
    };
    for (const Case& c : cases) {
        // Names the requested bitrate in a failure, as several rows expect the same lines.
        SCOPED_TRACE(c.audioBitrate);
        auto lines = splitLines(buildWmvProfileText(c.audioBitrate, 400000, 1000000, 640, 360));
        // The 45 lines of a video-only profile plus 23 for the audio stream give 68. This must
        // hold before the indexes below are used, so it is an ASSERT.
        ASSERT_EQ(lines.size(), 68u);
        // Index 8 is the bitrate of whichever stream comes first, which is the audio stream here
        // and the video stream in a profile without audio.
        EXPECT_EQ(lines[8], c.bitrateLine);
        EXPECT_EQ(lines[17], c.sampleSizeLine);
        EXPECT_EQ(lines[20], "            nSamplesPerSec=\"44100\" \n");
        EXPECT_EQ(lines[21], c.avgBytesLine);
        EXPECT_EQ(lines[22], c.blockAlignLine);
        // The audio stream fills indexes 4 to 26, so the video stream opens at 27 and its number
        // follows at 28.
        EXPECT_EQ(lines[28], "      streamnumber=\"2\" \n");
    }
}

TEST(WmvProfileText, VideoValues) {
    // Without audio the video stream starts at index 4, so the indexes here are 23 lower than they
    // would be in a profile with audio.
    auto lines = splitLines(buildWmvProfileText(0, 417083, 2500000, 1280, 720));
    ASSERT_EQ(lines.size(), 45u);
    EXPECT_EQ(lines[8], "      bitrate=\"2500000\" \n");
    // The video bitrate is written twice, once for the stream and once in the video header, and
    // the two must agree.
    EXPECT_EQ(lines[20], "         <videoinfoheader dwbitrate=\"2500000\" \n");
    EXPECT_EQ(lines[22], "                          avgtimeperframe=\"417083\"> \n");
    // Width and height appear three times: in the source rectangle, in the target rectangle and in
    // the bitmap header. Both rectangles start at 0,0, so right and bottom are simply the frame
    // size.
    EXPECT_EQ(lines[25], "                      right=\"1280\" \n");
    EXPECT_EQ(lines[26], "                      bottom=\"720\"/> \n");
    EXPECT_EQ(lines[29], "                      right=\"1280\" \n");
    EXPECT_EQ(lines[30], "                      bottom=\"720\"/> \n");
    EXPECT_EQ(lines[31], "            <bitmapinfoheader biwidth=\"1280\" \n");
    EXPECT_EQ(lines[32], "               biheight=\"720\" \n");
}

TEST(WmvProfileText, FrameDurationIsWrittenInFull64Bits) {
    // 2^64 - 1 is the largest value of the parameter. A signed conversion on the way would print
    // -1, and a 32-bit one 4294967295.
    auto lines = splitLines(buildWmvProfileText(0, 18446744073709551615ull, 1, 16, 16));
    EXPECT_EQ(lines[22], "                          avgtimeperframe=\"18446744073709551615\"> \n");
    lines = splitLines(buildWmvProfileText(0, 0, 1, 16, 16));
    EXPECT_EQ(lines[22], "                          avgtimeperframe=\"0\"> \n");
}

}  // namespace
}  // namespace tessaly
