// Reading the WMV profile text the engine builds, and refusing profiles the writer cannot honour.
#include <gtest/gtest.h>

#include <string>

#include "avformat/mux/AsfProfile.h"
#include "engine/WmvProfileText.h"

namespace tessaly {
namespace {

// Builds profile texts, hands them to parseAsfProfile and compares either the fields read or the
// HRESULT. Unedited texts from buildWmvProfileText must be read back with the values that went in.
// The refusal and tolerance tests start from such a text and change it through replaced, which
// edits only the first match in its own copy. If the wanted text is absent, replaced records a
// failure and returns the text unedited, so a change in the engine's wording shows up by name.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(AsfProfile, ReadsTheEngineProfileWithAudio) {
    AsfProfile p;
    // The arguments are audio bitrate, frame duration, video bitrate, width and height. A duration
    // of 417083 units of 100 ns is about 23.976 frames a second.
    ASSERT_EQ(parseAsfProfile(buildWmvProfileText(128040, 417083, 1500000, 1280, 720), &p), S_OK);
    EXPECT_EQ(p.version, 589824u);
    ASSERT_TRUE(p.audio);
    ASSERT_TRUE(p.video);
    EXPECT_TRUE(p.audioFirst());
    EXPECT_EQ(p.audio->streamNumber, 1u);
    EXPECT_EQ(p.audio->bitrate, 128040u);
    EXPECT_EQ(p.audio->bufferWindowMs, 5000u);
    EXPECT_EQ(p.audio->channels, 2u);
    EXPECT_EQ(p.audio->sampleRate, 44100u);
    EXPECT_EQ(p.audio->blockAlign, 2973u);
    // Follows from the bitrate: 128040 bits / 8 = 16005 bytes a second.
    EXPECT_EQ(p.audio->avgBytesPerSec, 16005u);
    EXPECT_EQ(p.audio->bitsPerSample, 16u);
    EXPECT_EQ(p.video->streamNumber, 2u);
    EXPECT_EQ(p.video->bitrate, 1500000u);
    EXPECT_EQ(p.video->bufferWindowMs, 5000u);
    EXPECT_EQ(p.video->quality, 85u);
    EXPECT_EQ(p.video->maxKeyFrameSpacing, 100000000);
    EXPECT_EQ(p.video->frameDuration, 417083);
    EXPECT_EQ(p.video->width, 1280u);
    EXPECT_EQ(p.video->height, 720u);
}

TEST(AsfProfile, ReadsTheEngineProfileWithoutAudio) {
    AsfProfile p;
    ASSERT_EQ(parseAsfProfile(buildWmvProfileText(0, 400000, 800000, 640, 480), &p), S_OK);
    EXPECT_FALSE(p.audio);
    ASSERT_TRUE(p.video);
    // An audio bitrate of 0 leaves out the audio stream, so the video takes number 1 instead of 2.
    EXPECT_EQ(p.video->streamNumber, 1u);
    EXPECT_FALSE(p.audioFirst());
}

TEST(AsfProfile, RefusesWhatItCannotHonour) {
    const std::string good = buildWmvProfileText(128040, 400000, 800000, 640, 480);
    const std::string videoOnly = buildWmvProfileText(0, 400000, 800000, 640, 480);
    // Cuts the one stream element out of the video-only text, from its opening tag up to the end
    // of the profile, so that it can be pasted into another profile as a second video stream.
    std::string videoStream = videoOnly.substr(videoOnly.find("   <streamconfig"));
    videoStream = videoStream.substr(0, videoStream.find("</profile>"));
    // One refusal: a label printed on failure, the text to parse and the exact code. E_INVALIDARG
    // stands for text that cannot be read as a profile, the VFW_E codes for a readable profile
    // with unsupported contents.
    struct Case {
        const char* what;
        std::string text;
        HRESULT expected;
    };
    // The two streams of the good text have different bitrates, so an edit of 800000 reaches the
    // video and one of 128040 the audio. The pasted video stream is renumbered to 3, as otherwise
    // it could be refused for a duplicate number instead of for being a second video stream.
    const Case cases[] = {
        {"empty text", "", E_INVALIDARG},
        {"not XML", "profile version=1", E_INVALIDARG},
        {"unclosed", good.substr(0, good.size() / 2), E_INVALIDARG},
        {"mismatched tags", replaced(good, "</wmmediatype>", "</wmmedia>"), E_INVALIDARG},
        {"another root", replaced(replaced(good, "<profile", "<profil"), "</profile>", "</profil>"),
         E_INVALIDARG},
        {"no version", replaced(good, "version=\"589824\"", ""), E_INVALIDARG},
        {"bitrate missing", replaced(good, "      bitrate=\"800000\" \n", ""), E_INVALIDARG},
        {"bitrate not a number", replaced(good, "bitrate=\"800000\"", "bitrate=\"fast\""),
         E_INVALIDARG},
        {"frame size missing", replaced(good, "biwidth=\"640\"", ""), E_INVALIDARG},
        {"video bitrate too low", replaced(good, "bitrate=\"800000\"", "bitrate=\"5000\""),
         VFW_E_UNSUPPORTED_VIDEO},
        {"odd width", replaced(good, "biwidth=\"640\"", "biwidth=\"641\""),
         VFW_E_UNSUPPORTED_VIDEO},
        {"huge height", replaced(good, "biheight=\"480\"", "biheight=\"10000\""),
         VFW_E_UNSUPPORTED_VIDEO},
        {"quality above 100", replaced(good, "quality=\"85\"", "quality=\"101\""),
         VFW_E_UNSUPPORTED_VIDEO},
        {"not WMV", replaced(good, "{33564D57-", "{34363248-"), VFW_E_UNSUPPORTED_VIDEO},
        {"audio bitrate too low", replaced(good, "bitrate=\"128040\"", "bitrate=\"16000\""),
         VFW_E_UNSUPPORTED_AUDIO},
        {"six channels", replaced(good, "nChannels=\"2\"", "nChannels=\"6\""),
         VFW_E_UNSUPPORTED_AUDIO},
        {"8-bit audio", replaced(good, "wBitsPerSample=\"16\"", "wBitsPerSample=\"8\""),
         VFW_E_UNSUPPORTED_AUDIO},
        {"two video streams",
         replaced(good, "</profile>",
                  replaced(videoStream, "streamnumber=\"1\"", "streamnumber=\"3\"") + "</profile>"),
         VFW_E_UNSUPPORTED_STREAM},
        {"duplicate stream number", replaced(good, "streamnumber=\"2\"", "streamnumber=\"1\""),
         VFW_E_UNSUPPORTED_STREAM},
        {"no streams", "<profile version=\"589824\"></profile>", VFW_E_UNSUPPORTED_STREAM},
        {"a text stream", replaced(videoOnly, "{73646976-", "{73747874-"),
         VFW_E_UNSUPPORTED_STREAM},
    };
    for (const Case& c : cases) {
        AsfProfile p;
        // A marker no profile here contains (they carry 589824): if the parser filled in the
        // version before refusing, the 7 would be gone.
        p.version = 7;
        EXPECT_EQ(parseAsfProfile(c.text, &p), c.expected) << c.what;
        EXPECT_EQ(p.version, 7u) << c.what << ": untouched on refusal";
    }
}

TEST(AsfProfile, ToleratesCaseCommentsAndUnknownAttributes) {
    std::string text = buildWmvProfileText(0, 400000, 800000, 640, 480);
    // Puts an XML declaration and a comment before the root, changes the case of one element and
    // one attribute name, and adds an unknown attribute whose value holds an entity.
    text = "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n" +
           replaced(replaced(text, "<videomediaprops", "<VideoMediaProps extra=\"a &amp; b\""),
                    "biwidth", "BIWIDTH");
    AsfProfile p;
    ASSERT_EQ(parseAsfProfile(text, &p), S_OK);
    // The value has to be found under the name BIWIDTH, so names must be matched without regard to
    // case.
    EXPECT_EQ(p.video->width, 640u);
    EXPECT_EQ(p.video->quality, 85u);
}

}  // namespace
}  // namespace tessaly
