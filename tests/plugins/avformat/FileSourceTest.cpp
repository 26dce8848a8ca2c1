// "File Source (Async.)": open errors, the container found by content, and the async reader; the
// registration of the reading-side components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <thread>

#include "DemuxFixtures.h"
#include "avformat/DemuxRegistration.h"
#include "avformat/FileSource.h"
#include "avformat/SplitterIdentity.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MemAllocator.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// A failed creation is recorded as a test failure, but the caller still gets the pointer, which
// may then be null.
RefPtr<IBaseFilter> newSource() {
    RefPtr<IBaseFilter> source;
    EXPECT_EQ(FileSourceFilter::create(&source), S_OK);
    return source;
}

// The null second argument gives no media type hint, so the source has to work out the container
// by itself.
HRESULT load(IBaseFilter* source, const std::string& path) {
    return query<IFileSourceFilter>(source)->Load(path, nullptr);
}

TEST(FileSource, OpenErrorsAreCodes) {
    TempDir dir;
    writeFile(dir.file("empty.avi"), "");
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::string path;
        HRESULT expected;
    };
    // A missing file and a missing folder have to give different codes, and an empty path is
    // refused as an argument rather than looked up on disk.
    for (const auto& c :
         {Case{dir.file("missing.avi"), makeHresult(0x80070002)},
          Case{dir.file("no-such-folder/x.avi"), makeHresult(0x80070003)},
          Case{dir.file("empty.avi"), VFW_E_FILE_TOO_SHORT},
          Case{dir.file("folder"), makeHresult(0x80070005)}, Case{"", E_INVALIDARG}}) {
        auto source = newSource();
        EXPECT_EQ(load(source.get(), c.path), c.expected) << c.path;
        // A failed load must leave the source without an output pin, so nothing can be connected
        // to it.
        EXPECT_TRUE(source->EnumPins().empty()) << c.path;
    }
}

TEST(FileSource, OutputPinNamesTheContainerFoundByContent) {
    std::string avi =
        fixture("demux-mjpeg-pcm.avi",
                args({testVideo(), testAudio(), {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}}));
    // The same bytes under a misleading name: content decides.
    TempDir dir;
    std::filesystem::copy_file(avi, dir.file("clip.mkv"));
    // Plain text under an .avi name checks the opposite case: unrecognised content still loads,
    // but as the generic container and not as AVI.
    writeFile(dir.file("notes.avi"), "These are plain notes about a holiday, nothing else.\n");
    struct Case {
        std::string path;
        Guid subtype;
    };
    for (const auto& c : {Case{avi, MEDIASUBTYPE_Avi}, Case{dir.file("clip.mkv"), MEDIASUBTYPE_Avi},
                          Case{dir.file("notes.avi"), MEDIASUBTYPE_GenericContainer}}) {
        auto source = newSource();
        ASSERT_EQ(load(source.get(), c.path), S_OK) << c.path;
        auto pins = source->EnumPins();
        ASSERT_EQ(pins.size(), 1u);
        EXPECT_EQ(pins[0]->QueryDirection(), PinDirection::Output);
        auto types = pins[0]->EnumMediaTypes();
        // Exactly one type is offered, so a splitter sees a single, definite answer about the
        // container.
        ASSERT_EQ(types.size(), 1u);
        EXPECT_EQ(types[0].majorType, MEDIATYPE_Stream);
        EXPECT_EQ(types[0].subType, c.subtype) << c.path << " " << types[0].subType.toString();
        std::string path;
        ASSERT_EQ(query<IFileSourceFilter>(source)->GetCurFile(&path, nullptr), S_OK);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(load(source.get(), c.path), E_UNEXPECTED);  // one file per source
    }
}

TEST(FileSource, ReaderReadsTheFileFromAnyThread) {
    TempDir dir;
    std::string bytes;
    // The product stays below 2^32 for all 300000 values, and neighbouring bytes differ by 989 or
    // 990 modulo 256, so a read that is off by one byte shows up as a mismatch.
    for (uint32_t i = 0; i < 300000; ++i)
        bytes.push_back(char((i * 7919u) >> 3));
    writeFile(dir.file("data.bin"), bytes);
    auto source = newSource();
    ASSERT_EQ(load(source.get(), dir.file("data.bin")), S_OK);
    auto reader = query<IAsyncReader>(source->EnumPins()[0]);
    ASSERT_TRUE(reader);
    int64_t total = 0, available = 0;
    ASSERT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, int64_t(bytes.size()));
    // A local file is complete from the start, so all of it is available at once.
    EXPECT_EQ(available, total);

    std::vector<std::thread> threads;
    // The threads only count failures; the expectation is checked once, after all of them have
    // been joined.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> buffer(4096);
            for (int i = 0; i < 200; ++i) {
                // The modulus keeps position + 4096 inside the file, so each read must be complete
                // and return S_OK. For t = 3 and i = 199 the sum is 573086, which modulo 295904
                // gives 277182.
                int64_t position = (int64_t(t) * 104729 + int64_t(i) * 1301) % (total - 4096);
                if (reader->SyncRead(position, 4096, buffer.data()) != S_OK ||
                    std::memcmp(buffer.data(), bytes.data() + position, buffer.size()) != 0)
                    ++mismatches;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);

    std::vector<uint8_t> tail(100);
    // Only 10 of the 100 requested bytes exist. A read across the end returns S_FALSE and still
    // delivers the part that is there, at the front of the buffer.
    EXPECT_EQ(reader->SyncRead(total - 10, 100, tail.data()), S_FALSE);
    EXPECT_EQ(std::memcmp(tail.data(), bytes.data() + total - 10, 10), 0);
}

TEST(FileSource, RequestsAreCollectedAndFlushed) {
    TempDir dir;
    // 10004 bytes in all, with "tail" starting at offset 10000.
    writeFile(dir.file("data.bin"), std::string(10000, 'x') + "tail");
    auto source = newSource();
    ASSERT_EQ(load(source.get(), dir.file("data.bin")), S_OK);
    auto reader = query<IAsyncReader>(source->EnumPins()[0]);
    auto allocator = makeRef<MemAllocator>();
    // Two buffers of 4096 bytes, enough for the 1004 bytes requested below.
    AllocatorProperties props{2, 4096, 1, 0}, actual;
    ASSERT_EQ(allocator->SetProperties(props, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);

    RefPtr<MediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // For this reader a sample's times are byte positions multiplied by kUnitsPerSecond, so this
    // asks for bytes 9000 to 10004.
    ReferenceTime start = 9000 * kUnitsPerSecond, stop = 10004 * kUnitsPerSecond;
    sample->SetTime(&start, &stop);
    // The number is the caller's own tag; WaitForNext hands it back together with the finished
    // sample.
    ASSERT_EQ(reader->Request(sample.get(), 42), S_OK);
    RefPtr<MediaSample> done;
    uintptr_t user = 0;
    ASSERT_EQ(reader->WaitForNext(1000, &done, &user), S_OK);
    EXPECT_EQ(done.get(), sample.get());
    EXPECT_EQ(user, 42u);
    // 10004 - 9000 = 1004 bytes, so "tail" at file offset 10000 lands at buffer offset 1000.
    ASSERT_EQ(done->GetActualDataLength(), 1004);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(done->GetPointer()) + 1000, 4), "tail");

    // With no request outstanding, the wait runs out instead of returning the previous sample
    // again.
    EXPECT_EQ(reader->WaitForNext(10, &done, &user), VFW_E_TIMEOUT);
    ASSERT_EQ(reader->Request(sample.get(), 7), S_OK);
    reader->BeginFlush();
    EXPECT_EQ(reader->WaitForNext(1000, &done, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(user, 7u);  // the pending request comes back, unread
    // New requests are refused for as long as the flush lasts.
    EXPECT_EQ(reader->Request(sample.get(), 8), VFW_E_WRONG_STATE);
    reader->EndFlush();
    // The same sample can be queued again, because the flush has given it back and EndFlush has
    // reopened the reader.
    EXPECT_EQ(reader->Request(sample.get(), 9), S_OK);
    EXPECT_EQ(reader->WaitForNext(1000, &done, &user), S_OK);
    // Both references are dropped before Decommit, so the test no longer holds the buffer when the
    // allocator shuts down.
    done = nullptr;
    sample = nullptr;
    allocator->Decommit();
}

TEST(DemuxRegistration, EveryComponentIsRegisteredForIntelligentConnection) {
    auto entries = demuxFilterEntries("/plugins/avformat.so");
    // The file source comes first, followed by one entry for each splitter identity.
    ASSERT_EQ(entries.size(), 1 + splitterIdentities().size());
    EXPECT_EQ(entries[0].clsid, CLSID_AsyncReader);
    EXPECT_EQ(entries[0].friendlyName, "File Source (Async.)");
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.category, CLSID_LegacyAmFilterCategory);
        EXPECT_EQ(entry.modulePath, "/plugins/avformat.so");
        // Intelligent connection does not try filters at or below MERIT_DO_NOT_USE, so each entry
        // has to rank above it.
        EXPECT_GT(entry.merit(), MERIT_DO_NOT_USE) << entry.friendlyName;
        ASSERT_TRUE(entry.factory);
        RefPtr<IBaseFilter> filter;
        ASSERT_EQ(entry.factory(&filter), S_OK);
        // The object the factory makes must report the class id it was registered under, or a
        // lookup by id would yield another filter.
        EXPECT_EQ(filter->GetClassID(), entry.clsid);
        // The checks that follow concern an input pin that takes a byte stream, which does not
        // apply to the file source.
        if (entry.clsid == CLSID_AsyncReader)
            continue;
        std::string lower = entry.friendlyName;
        // Lower-cased first, so the name may write "splitter" with any capitals.
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_NE(lower.find("splitter"), std::string::npos) << entry.friendlyName;
        ASSERT_FALSE(entry.registration.pins.empty());
        const RegPin& in = entry.registration.pins[0];
        EXPECT_FALSE(in.isOutput());
        ASSERT_FALSE(in.types.empty());
        for (const auto& t : in.types)
            EXPECT_EQ(t.majorType, MEDIATYPE_Stream);
    }
    auto find = [&](const Guid& clsid) {
        return *std::find_if(entries.begin(), entries.end(),
                             [&](const FilterEntry& e) { return e.clsid == clsid; });
    };
    EXPECT_EQ(find(CLSID_AviSplitter).friendlyName, "AVI Splitter");
    EXPECT_EQ(find(CLSID_AviSplitter).registration.pins[0].types[0].subType, MEDIASUBTYPE_Avi);
    for (const char* name : {"MP4 Splitter", "MPEG Splitter", "FLV Splitter", "Matroska Splitter"})
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const FilterEntry& e) {
            return e.friendlyName == name;
        })) << name;
    // find returns a copy, and binding it to a const reference keeps that copy alive to the end of
    // the test.
    const FilterEntry& generic = find(CLSID_SplitterPackGeneric);
    // A null subtype in a registration matches any stream, which makes this splitter a candidate
    // for every container.
    EXPECT_TRUE(generic.registration.pins[0].types[0].subType.isNull());
    // Since it matches everything, the generic splitter has to rank below the specific ones, or it
    // could be tried before them.
    EXPECT_LT(generic.merit(), find(CLSID_AviSplitter).merit());
    for (const Guid& clsid : {CLSID_SplitterPackOgg, CLSID_SplitterPackAsf, CLSID_SplitterPackRaw})
        EXPECT_GT(find(clsid).merit(), generic.merit());
}

}  // namespace
}  // namespace tessaly::test
