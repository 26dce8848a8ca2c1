// The codec modules register their components with the identities, categories, merits and pins
// the program looks for, and carry version notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "CodecTestKit.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/PluginLoader.h"
#include "platform/VersionNote.h"

namespace tessaly::test {
namespace {

// Loads the plugins once for the whole suite. gtest builds a new fixture object for each test, so
// the registry and the load report are static, and the tests only read them.
class CodecModules : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        registry_ = new FilterRegistry();
        report_ = loadPlugins(*registry_, pluginFolders());
    }
    static void TearDownTestSuite() {
        delete registry_;
        registry_ = nullptr;
    }
    static const FilterEntry* find(const Guid& category, const std::string& friendlyName) {
        // The cache is static so that the returned pointer outlives the call. Each call refills
        // it, so a pointer from find is good only until the next find, whatever category that one
        // asks for.
        static std::vector<FilterEntry> cache;
        cache = registry_->entries(category);
        auto it = std::find_if(cache.begin(), cache.end(), [&](const FilterEntry& e) {
            return e.friendlyName == friendlyName;
        });
        return it == cache.end() ? nullptr : &*it;
    }
    static FilterRegistry* registry_;
    static PluginLoadReport report_;
};
FilterRegistry* CodecModules::registry_ = nullptr;
PluginLoadReport CodecModules::report_;

TEST_F(CodecModules, AllFourModulesLoadWithVersionNotes) {
    // The leading slash ties the match to the whole file name: a path ending in "/libx264.so" does
    // not pass for "/x264.so".
    for (const char* module : {"/avcodec.so", "/xvid.so", "/x264.so", "/lame.so"}) {
        auto it = std::find_if(report_.loaded.begin(), report_.loaded.end(), [&](const auto& p) {
            return p.size() > std::strlen(module) && p.ends_with(module);
        });
        ASSERT_NE(it, report_.loaded.end()) << module;
        std::optional<VersionInfo> v = readVersionNote(*it);
        ASSERT_TRUE(v) << *it;
        EXPECT_EQ(v->fileType, 2u);
        EXPECT_GE(v->fileVersionMs, 0x00010000u);  // above LAME's required 1.0.60.51128
    }
}

TEST_F(CodecModules, DecodersArePreferredLegacyFilters) {
    for (auto [name, clsid] : {std::pair{"ffdshow Video Decoder", CLSID_FfdshowVideo},
                               std::pair{"ffdshow Audio Decoder", CLSID_FfdshowAudio}}) {
        const FilterEntry* e = find(CLSID_LegacyAmFilterCategory, name);
        ASSERT_TRUE(e) << name;
        EXPECT_EQ(e->clsid, clsid);
        // Intelligent connection tries filters by falling merit, so a value above MERIT_PREFERRED
        // puts these decoders ahead of filters registered at or below it.
        EXPECT_GT(e->merit(), MERIT_PREFERRED);
        ASSERT_EQ(e->registration.pins.size(), 2u);
        // The input pin comes first and the output second; the subtype check further down relies
        // on this order when it reads pins[0].
        EXPECT_FALSE(e->registration.pins[0].isOutput());
        EXPECT_TRUE(e->registration.pins[1].isOutput());
        EXPECT_EQ(e->displayName(),
                  "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\" + clsid.toString());
    }
    const FilterEntry* video = find(CLSID_LegacyAmFilterCategory, "ffdshow Video Decoder");
    std::set<Guid> subtypes;
    for (const RegPinType& t : video->registration.pins[0].types)
        subtypes.insert(t.subType);
    // These subtypes must be among those registered; additional ones do not fail the test.
    for (const Guid& g :
         {MEDIASUBTYPE_AVC1, MEDIASUBTYPE_H264, MEDIASUBTYPE_XVID, MEDIASUBTYPE_MPEG2_VIDEO,
          MEDIASUBTYPE_MJPG, MEDIASUBTYPE_dvsd, MEDIASUBTYPE_VP80, MEDIASUBTYPE_THEORA,
          MEDIASUBTYPE_WMV3, MEDIASUBTYPE_MP43, MEDIASUBTYPE_FLV1})
        EXPECT_TRUE(subtypes.count(g)) << g.toString();
}

TEST_F(CodecModules, IntelligentConnectionOffersTheVideoDecoderFirst) {
    // The candidates are asked for with the type found by demuxing a generated H.264 clip, so the
    // registered pin types have to match what a real stream carries.
    DemuxedStream h264 = demux(videoFixture("dec_h264.mp4", {"-c:v", "libx264", "-bf", "2", "-g",
                                                             "6", "-pix_fmt", "yuv420p"}),
                               AVMEDIA_TYPE_VIDEO);
    std::vector<RefPtr<IMoniker>> candidates = registry_->connectionCandidates(h264.type);
    ASSERT_FALSE(candidates.empty());
    std::string name;
    // Only the front of the list is checked; other filters may follow it.
    ASSERT_EQ(candidates.front()->ReadProperty("FriendlyName", &name), S_OK);
    EXPECT_EQ(name, "ffdshow Video Decoder");
}

TEST_F(CodecModules, LameIsALegacyFilterNeverInsertedByIntelligentConnection) {
    const FilterEntry* e = find(CLSID_LegacyAmFilterCategory, "LAME Audio Encoder");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->clsid, CLSID_LameEncoder);
    // Intelligent connection passes over filters of this merit, so the encoder has to be reached
    // by its display name, as the steps below do.
    EXPECT_EQ(e->merit(), MERIT_DO_NOT_USE);
    RefPtr<IMoniker> m;
    // The class ID is spelled out here. If CLSID_LameEncoder and the registration were changed
    // together, the comparison above would still hold, but this lookup would fail.
    ASSERT_EQ(registry_->parseDisplayName("@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\"
                                          "{B8D27088-FF5F-4B7C-98DC-0E91A1696286}",
                                          &m),
              S_OK);
    RefPtr<IBaseFilter> f;
    ASSERT_EQ(m->BindToObject(&f), S_OK);
    EXPECT_TRUE(query<IAudioEncoderProperties>(f));
}

TEST_F(CodecModules, CompressorsAreListedWithShortNames) {
    struct Expected {
        Guid category;
        const char* friendlyName;
        const char* shortName;
    };
    for (const Expected& x :
         {Expected{CLSID_VideoCompressorCategory, "MJPEG Compressor", "mjpg"},
          Expected{CLSID_VideoCompressorCategory, "HuffYUV", "hfyu"},
          Expected{CLSID_VideoCompressorCategory, "FFV1", "ffv1"},
          Expected{CLSID_VideoCompressorCategory, "MPEG-4 Part 2", "fmp4"},
          Expected{CLSID_VideoCompressorCategory, "Xvid MPEG-4 Codec", "xvid"},
          Expected{CLSID_VideoCompressorCategory, "x264vfw H.264 Codec", "x264"},
          Expected{CLSID_AudioCompressorCategory, "PCM", "pcm"},
          Expected{CLSID_AudioCompressorCategory, "AC-3", "ac3"},
          Expected{CLSID_AudioCompressorCategory, "AAC", "aac"},
          Expected{CLSID_AudioCompressorCategory, "FLAC", "flac"}}) {
        const FilterEntry* e = find(x.category, x.friendlyName);
        ASSERT_TRUE(e) << x.friendlyName;
        // Compressors are named by category and short name, not by class ID: the Xvid entry's name
        // ends in "}\xvid". A changed short name therefore breaks lookups by display name, like
        // those in the next test.
        EXPECT_EQ(e->displayName(),
                  "@device:cm:" + x.category.toString() + "\\" + std::string(x.shortName));
        RefPtr<IBaseFilter> f;
        // Listing alone is not enough: each entry's factory must also produce a filter.
        EXPECT_EQ(e->factory(&f), S_OK);
        EXPECT_TRUE(f);
    }
}

TEST_F(CodecModules, TheProgramsCodecProbesSeeTheExactStateSizes) {
    for (auto [name, size] : {std::pair{"xvid", 3532}, std::pair{"x264", 9048}}) {
        RefPtr<IMoniker> m;
        ASSERT_EQ(
            registry_->parseDisplayName(
                std::string("@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\") + name, &m),
            S_OK);
        RefPtr<IBaseFilter> f;
        ASSERT_EQ(m->BindToObject(&f), S_OK);
        RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(f);
        ASSERT_TRUE(dialogs);
        int32_t actual = 0;
        // With a null buffer GetState only reports the record's size. actual starts at 0, so a
        // call that succeeds without writing it still fails the comparison below.
        EXPECT_EQ(dialogs->GetState(nullptr, &actual), S_OK);
        EXPECT_EQ(actual, size);
    }
}

}  // namespace
}  // namespace tessaly::test
