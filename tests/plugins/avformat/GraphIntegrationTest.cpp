// The avformat module as the program meets it: loaded from the plugin folder into a registry,
// found by display name, and inserted by a graph's intelligent connection after the file source.
#include <gtest/gtest.h>

#include <algorithm>

#include "DemuxFixtures.h"
#include "avformat/DemuxRegistration.h"
#include "avformat/SplitterIdentity.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/EventCodes.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/PluginLoader.h"
#include "support/FakeSink.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own fixture object and so a freshly filled registry. When the module did not
// load, the fatal assertion in SetUp keeps the test body from running.
class AvformatModule : public testing::Test {
  protected:
    void SetUp() override {
        report_ = loadPlugins(registry_, pluginFolders());
        // Loaded modules are listed by path, so the file name is searched for inside each entry;
        // other plugins in the folder do not matter.
        bool loaded = std::any_of(report_.loaded.begin(), report_.loaded.end(), [](const auto& p) {
            return p.find("avformat.so") != std::string::npos;
        });
        ASSERT_TRUE(loaded) << "avformat.so not loaded from the plugin folder";
    }
    FilterRegistry registry_;
    PluginLoadReport report_;
};

TEST_F(AvformatModule, RegistersTheSourceAndEverySplitter) {
    RefPtr<IMoniker> avi;
    // The display name joins the filter category and the class id, separated by a backslash. The
    // second id is the AVI splitter's, as the class id check below confirms.
    ASSERT_EQ(registry_.parseDisplayName("@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\"
                                         "{1B544C20-FD0B-11CE-8C63-00AA0044B51E}",
                                         &avi),
              S_OK);
    std::string name;
    ASSERT_EQ(avi->ReadProperty("FriendlyName", &name), S_OK);
    EXPECT_EQ(name, "AVI Splitter");
    RefPtr<IBaseFilter> filter;
    ASSERT_EQ(avi->BindToObject(&filter), S_OK);
    EXPECT_EQ(filter->GetClassID(), CLSID_AviSplitter);

    for (const auto& identity : splitterIdentities()) {
        RefPtr<IMoniker> moniker = registry_.findClassId(identity.clsid);
        ASSERT_TRUE(moniker) << identity.friendlyName;
        FilterEntry entry;
        // The entry is read back from the registry's moniker, which checks that the module path
        // survived registration.
        ASSERT_EQ(readFilterEntry(moniker.get(), &entry), S_OK);
        EXPECT_NE(entry.modulePath.find("avformat.so"), std::string::npos);
    }
    RefPtr<IBaseFilter> source;
    ASSERT_EQ(registry_.createFilter(CLSID_AsyncReader, &source), S_OK);
    EXPECT_TRUE(bool(query<IFileSourceFilter>(source)));

    // The Matroska splitter is the first candidate for a Matroska stream, the generic one last.
    auto candidates =
        registry_.connectionCandidates(MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Matroska));
    // At least two, so that the first and last candidates compared below are different entries.
    ASSERT_GE(candidates.size(), 2u);
    FilterEntry first, last;
    readFilterEntry(candidates.front().get(), &first);
    readFilterEntry(candidates.back().get(), &last);
    EXPECT_EQ(first.clsid, CLSID_MatroskaSplitter);
    EXPECT_EQ(last.clsid, CLSID_SplitterPackGeneric);
}

TEST_F(AvformatModule, IntelligentConnectionPutsTheSplitterAfterTheSource) {
    std::string path = fixture(
        "demux-h264-aac.mp4", args({testVideo(), testAudio(), {"-c:v", "libx264", "-c:a", "aac"}}));
    auto graph = FilterGraph::create(&registry_);
    // Without a reference clock the graph does not pace the samples, so the clip runs through as
    // fast as it can be read.
    ASSERT_EQ(graph->SetSyncSource(nullptr), S_OK);
    RefPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(path, "File Source", &source), S_OK);
    auto sink = makeRef<FakeSink>();
    // The sink takes audio only while the source offers a byte stream, so the two cannot be joined
    // directly and Connect has to insert a filter.
    sink->setTypes({MediaType(MEDIATYPE_Audio, Guid{}, Guid{})});
    ASSERT_EQ(graph->AddFilter(sink.get(), "Audio Sink"), S_OK);
    auto outputs = source->EnumPins();
    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_EQ(graph->Connect(outputs[0].get(), sink->pin()), S_OK);

    bool haveSplitter = false;
    for (auto& f : graph->EnumFilters()) {
        FilterInfo info;
        f->QueryFilterInfo(&info);
        if (f->GetClassID() == CLSID_Mp4Splitter) {
            haveSplitter = true;
            // A filter the graph inserts by itself is named after its registered friendly name.
            EXPECT_EQ(info.name, "MP4 Splitter");
        }
    }
    EXPECT_TRUE(haveSplitter);
    // The sink gets the still compressed AAC stream, which shows that the splitter was enough and
    // no decoder was put in between.
    EXPECT_EQ(sink->connectedType().subType, MEDIASUBTYPE_MP4A);

    // Run may return S_FALSE while the change of state is still in progress, so any success code
    // is accepted.
    ASSERT_TRUE(succeeded(graph->Run()));
    EXPECT_TRUE(sink->waitForEndOfStream(20s));
    // One second at 44100 Hz is about 43 AAC frames of 1024 samples, so more than 10 is a loose
    // lower bound.
    EXPECT_GT(sink->receivedCount(), 10u);
    EXPECT_EQ(graph->Stop(), S_OK);
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    // The zero timeout drains the queue without waiting; other events are allowed, only an abort
    // is not.
    while (graph->GetEvent(&code, &p1, &p2, 0) == S_OK)
        EXPECT_NE(code, EC_ERRORABORT);
}

}  // namespace
}  // namespace tessaly::test
