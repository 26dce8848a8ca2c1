// The graph dump records: binary data lines, format blocks decoded and not, short blocks, media
// samples with and without times and types, and a filter graph of connected filters.
#include <gtest/gtest.h>

#include "filters/PostProcessor.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MemAllocator.h"
#include "support/FilterHarness.h"
#include "support/TestSupport.h"
#include "tracelog/GraphDump.h"

namespace tessaly {
namespace {

// A log open on its own scratch file, with * handing the TraceLog to the dump functions. Member
// order matters: path_ is built from dir_, and on destruction log_ goes before the folder that
// holds its file is removed.
class Log {
  public:
    Log() : path_(dir_.file("log.xml")) {
        EXPECT_EQ(log_.Open(path_, 0, LogOpenMode::Overwrite), S_OK);
    }
    TraceLog& operator*() { return log_; }
    // Flushes first so that the file can be read while the log stays open.
    std::string text() {
        log_.Flush();
        return test::readFile(path_);
    }

  private:
    test::TempDir dir_;
    std::string path_;
    TraceLog log_;
};

// Values wrap after 0xFF; counting(16, 0xF0) runs exactly from 0xF0 to 0xFF.
std::vector<uint8_t> counting(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

// Twenty bytes give a line of 16, ending in a comma because more follow, and a line of 4 without
// one. Exactly 16 bytes must give a single line with no closing comma and no empty line after it.
TEST(GraphDump, BinaryDataSixteenToALine) {
    Log log;
    ASSERT_EQ(dumpBinaryData(*log, counting(20)), S_OK);
    EXPECT_EQ(log.text(),
              "<BinaryData size=\"20\">\r\n"
              "   0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, "
              "0x0D, 0x0E, 0x0F,\r\n"
              "   0x10, 0x11, 0x12, 0x13\r\n"
              "</BinaryData>\r\n");
    Log exact;
    ASSERT_EQ(dumpBinaryData(*exact, counting(16, 0xF0)), S_OK);
    EXPECT_NE(exact.text().find("0xFF\r\n</BinaryData>"), std::string::npos);
}

// headerSize is only what the bitmap header claims about itself; `trailing` is how many bytes
// really follow it. Keeping them separate lets a test make the two disagree. The negative
// coordinate and height show that these fields are logged as signed numbers.
MediaType videoInfoType(uint32_t headerSize, size_t trailing) {
    VideoInfoHeader vih;
    vih.source = Rect{1, 2, 3, 4};
    vih.target = Rect{-5, 6, 7, 8};
    vih.bitRate = 1000;
    vih.bitErrorRate = 2;
    vih.avgTimePerFrame = 400000;
    vih.bmi.size = headerSize;
    vih.bmi.width = 720;
    vih.bmi.height = -576;
    vih.bmi.bitCount = 24;
    vih.bmi.compression = makeFourCc("XVID");
    vih.bmi.sizeImage = 123;
    vih.trailing = counting(trailing, 0xA0);
    return makeVideoInfoType(MEDIASUBTYPE_XVID, vih);
}

// The size 88 is 48 bytes of video fields plus the 40-byte bitmap header. The compression value is
// the four characters of "XVID" with the first in the lowest byte: X is 0x58, so the number ends
// in 58.
TEST(GraphDump, VideoInfoWithItsBitmapHeader) {
    Log log;
    MediaType t = videoInfoType(40, 0);
    ASSERT_EQ(DumpMediaType(*log, t), S_OK);
    EXPECT_EQ(
        log.text(),
        "<MediaType majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" "
        "subtype=\"{44495658-0000-0010-8000-00AA00389B71}\" fixedsizesamples=\"" +
            std::to_string(t.fixedSizeSamples) + "\" temporalcompression=\"" +
            std::to_string(t.temporalCompression) +
            "\">\r\n"
            "   <Format formattype=\"{05589F80-C356-11CE-BF01-00AA0055595A}\" size=\"88\">\r\n"
            "      <VideoInfo source=\"(1, 2)-(3, 4)\" target=\"(-5, 6)-(7, 8)\" "
            "bitrate=\"1000\" biterrorrate=\"2\" avgtimeperframe=\"400000\">\r\n"
            "         <BitmapInfo size=\"40\" width=\"720\" height=\"-576\" planes=\"1\" "
            "bitcount=\"24\" compression=\"0x44495658\" sizeimage=\"123\" "
            "xpelspermeter=\"0\" ypelspermeter=\"0\" colorsused=\"0\" "
            "colorsimportant=\"0\">\r\n"
            "         </BitmapInfo>\r\n"
            "      </VideoInfo>\r\n"
            "   </Format>\r\n"
            "</MediaType>\r\n");
}

TEST(GraphDump, BitmapHeaderExtrasAndTrailingBytes) {
    // A claim above 40 moves bytes into BitmapInfo: 44 claims 4 and gets them, while 100 claims 60
    // and gets the 10 that exist. A case must set exactly one of the two strings, since the check
    // below compares with whichever is not null.
    struct Case {
        uint32_t headerSize;
        size_t trailing;
        const char* inBitmap;  // the BinaryData size inside BitmapInfo, or null
        const char* after;     // the BinaryData size after VideoInfo, or null
    } cases[] = {
        {44, 4, "4", nullptr},     // the header claims its 4 extra bytes
        {40, 6, nullptr, "6"},     // bytes beyond the header are shown after it
        {100, 10, "10", nullptr},  // a claim beyond the block is cut to what is there
    };
    for (const Case& c : cases) {
        Log log;
        ASSERT_EQ(DumpMediaType(*log, videoInfoType(c.headerSize, c.trailing)), S_OK);
        std::string text = log.text();
        size_t bitmapEnd = text.find("</BitmapInfo>");
        size_t data = text.find("<BinaryData size=\"");
        ASSERT_NE(data, std::string::npos);
        // 18 is the length of the searched text up to and including the opening quote, so this
        // cuts out the digits before the next quote.
        std::string size = text.substr(data + 18, text.find('"', data + 18) - data - 18);
        EXPECT_EQ(size, c.inBitmap ? c.inBitmap : c.after) << c.headerSize;
        // Lying before the closing BitmapInfo tag means the bytes were logged inside that element.
        EXPECT_EQ(data < bitmapEnd, c.inBitmap != nullptr) << c.headerSize;
        // A second BinaryData element would mean that some bytes were shown twice or split between
        // the two places.
        EXPECT_EQ(text.find("<BinaryData", data + 1), std::string::npos);
    }
}

TEST(GraphDump, WaveFormatExtraBytesStayInside) {
    WaveFormatEx wfx;
    wfx.formatTag = 0x55;
    wfx.channels = 2;
    wfx.samplesPerSec = 44100;
    wfx.avgBytesPerSec = 16000;
    wfx.blockAlign = 1;
    wfx.extra = counting(12);
    MediaType t = makeWaveFormatType(MEDIASUBTYPE_MP3, wfx);
    // 18 bytes of fixed fields plus 12 extra bytes.
    ASSERT_EQ(t.formatSize(), 30u);
    Log log;
    ASSERT_EQ(DumpMediaType(*log, t), S_OK);
    std::string text = log.text();
    EXPECT_NE(
        text.find("      <WaveFormatEx formattag=\"0x0055\" channels=\"2\" samplespersec=\"44100\" "
                  "avgbytespersec=\"16000\" blockalign=\"1\" bitspersample=\"0\">\r\n"
                  "         <BinaryData size=\"12\">\r\n"),
        std::string::npos)
        << text;
    // The closing tags are adjacent, so no bytes are repeated after WaveFormatEx.
    EXPECT_NE(text.find("      </WaveFormatEx>\r\n   </Format>"), std::string::npos);
}

// Covers three ways to miss decoding: a format type the dump does not decode, a video block cut
// from 88 to 50 bytes, and a wave block of 16 bytes where the fixed fields need 18. In each case
// the whole block is logged as bytes, at its full size, directly inside Format.
TEST(GraphDump, UnknownAndShortBlocksAreShownAsBytes) {
    MediaType other(MEDIATYPE_Stream, MEDIASUBTYPE_Avi, FORMAT_DvInfo);
    other.format = counting(8);
    MediaType shortVideo = videoInfoType(40, 0);
    shortVideo.format.resize(50);
    MediaType shortWave(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    shortWave.format = counting(16);
    for (const MediaType* t : {&other, &shortVideo, &shortWave}) {
        Log log;
        ASSERT_EQ(DumpMediaType(*log, *t), S_OK);
        std::string text = log.text();
        EXPECT_NE(text.find("   <Format formattype=\"" + t->formatType.toString() + "\" size=\"" +
                            std::to_string(t->formatSize()) + "\">\r\n      <BinaryData size=\"" +
                            std::to_string(t->formatSize()) + "\">"),
                  std::string::npos)
            << text;
    }
}

TEST(GraphDump, MediaSamples) {
    Log missing;
    ASSERT_EQ(DumpMediaSample(*missing, nullptr), S_OK);
    EXPECT_EQ(missing.text(), "<MediaSampleAttributes address=\"0x00000000\" />\r\n");

    auto allocator = makeRef<MemAllocator>();
    // One buffer of 100 bytes. Its capacity is logged as size, separately from the 42 bytes of
    // data set below.
    AllocatorProperties props{1, 100, 1, 0}, actual;
    ASSERT_EQ(allocator->SetProperties(props, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    RefPtr<MediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->SetActualDataLength(42);

    // Times never set are logged as "null", not 0, so they differ from the real stop time 0 used
    // further down. With no media type attached the element has no child.
    Log untimed;
    ASSERT_EQ(DumpMediaSample(*untimed, sample.get()), S_OK);
    char expected[512];
    // The buffer address is expected as eight hex digits, so the cast to unsigned keeps only its
    // low 32 bits on a 64-bit system.
    std::snprintf(expected, sizeof expected,
                  "<MediaSampleAttributes address=\"%s\" buffer=\"0x%.8X\" size=\"100\" "
                  "datalength=\"42\" start=\"null\" stop=\"null\" mediastart=\"null\" "
                  "mediastop=\"null\" syncpoint=\"0\" discontinuity=\"0\" preroll=\"0\">\r\n"
                  "</MediaSampleAttributes>\r\n",
                  identityText(sample.get()).c_str(),
                  unsigned(reinterpret_cast<uintptr_t>(sample->GetPointer())));
    EXPECT_EQ(untimed.text(), expected);

    // The same sample is now given times, flags and a type. The negative start must keep its sign,
    // and discontinuity is left unset to show that the flags are logged independently.
    sample->SetTime(ReferenceTime(-400000), ReferenceTime(0));
    int64_t ms = 5, me = 6;
    sample->SetMediaTime(&ms, &me);
    sample->SetSyncPoint(true);
    sample->SetPreroll(true);
    MediaType type = videoInfoType(40, 0);
    sample->SetMediaType(&type);
    Log timed;
    ASSERT_EQ(DumpMediaSample(*timed, sample.get()), S_OK);
    std::string text = timed.text();
    EXPECT_NE(text.find("start=\"-400000\" stop=\"0\" mediastart=\"5\" mediastop=\"6\" "
                        "syncpoint=\"1\" discontinuity=\"0\" preroll=\"1\">\r\n   <MediaType "),
              std::string::npos)
        << text;
}

// Puts a filter in a graph through the harness, connects it and checks that each end of the
// connection names the other. Searches are used instead of one full comparison, so the order of
// the filters is not fixed here.
TEST(GraphDump, FilterGraphWithConnectedPins) {
    auto filter = makeRef<PostProcessor>(0x10001);
    test::FilterHarness h(filter.get(), test::FilterHarness::Mode::InGraph);
    WaveFormatEx wfx;
    // The numbers agree with one another: 2 channels of 16 bits make 4 bytes per block, and 48000
    // blocks a second make 192000 bytes.
    wfx.formatTag = 1;
    wfx.channels = 2;
    wfx.samplesPerSec = 48000;
    wfx.avgBytesPerSec = 192000;
    wfx.blockAlign = 4;
    wfx.bitsPerSample = 16;
    h.setUpstreamTypes({makeWaveFormatType(MEDIASUBTYPE_PCM, wfx)});
    // Must come before the dump, because the connectedto attribute and the media type under the
    // pin are expected from the finished connection.
    ASSERT_EQ(h.connect(), S_OK);
    Log log;
    ASSERT_EQ(DumpFilterGraph(*log, h.graph()), S_OK);
    std::string text = log.text();
    EXPECT_EQ(text.rfind("<FilterGraph address=\"" + identityText(h.graph()) + "\">\r\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("   <Filter name=\"Filter under test\" address=\"" +
                        identityText(filter.get()) + "\">\r\n"),
              std::string::npos)
        << text;
    RefPtr<IPin> in;
    // FindPin takes the pin's id, "In", whereas the log shows its name, "Input".
    filter->FindPin("In", &in);
    std::string line = "      <Pin name=\"Input\" direction=\"input\" address=\"" +
                       identityText(in.get()) + "\" connectedto=\"" +
                       identityText(h.upstreamPin()) + "\">\r\n         <MediaType ";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The upstream pin names the filter's input as its peer.
    EXPECT_NE(text.find("address=\"" + identityText(h.upstreamPin()) + "\" connectedto=\"" +
                        identityText(in.get()) + "\""),
              std::string::npos);
    EXPECT_NE(text.find("</FilterGraph>\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tessaly
