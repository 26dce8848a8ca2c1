// Every filter the registry knows, the loaded plugins' included, taken through its states alone
// in a graph: created from its moniker, Stopped -> Paused -> Running -> Stopped, removed again.
// A filter that writes a file (a multiplexer) is given one in a scratch folder first, and may
// refuse to start with VFW_E_NOT_CONNECTED while it has no stream to write.
// It picks up each component as it lands; the test filters stand in while there are none.
#include <gtest/gtest.h>

#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/TestFilters.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

struct Registered {
    std::string displayName;
    std::string friendlyName;
    RefPtr<IMoniker> moniker;
};

std::vector<Registered> everyFilter(FilterRegistry& registry) {
    std::vector<Registered> all;
    for (const RefPtr<IMoniker>& category :
         registry.enumerateCategory(CLSID_ActiveMovieCategories)) {
        std::string text;
        category->ReadProperty("CLSID", &text);
        auto id = Guid::parse(text);
        if (!id)
            continue;
        for (RefPtr<IMoniker>& moniker : registry.enumerateCategory(*id)) {
            Registered r;
            moniker->GetDisplayName(&r.displayName);
            moniker->ReadProperty("FriendlyName", &r.friendlyName);
            r.moniker = std::move(moniker);
            all.push_back(std::move(r));
        }
    }
    return all;
}

TEST(RegisteredFilters, EveryFilterGoesThroughItsStates) {
    FilterRegistry& registry = FilterRegistry::instance();
    for (const std::string& failure : registry.pluginReport().failures)
        ADD_FAILURE() << failure;
    registerTestFilters(registry, true);
    std::vector<Registered> all = everyFilter(registry);
    ASSERT_FALSE(all.empty());
    TempDir scratch;
    int written = 0;
    for (const Registered& r : all) {
        SCOPED_TRACE(r.friendlyName + " " + r.displayName);
        RefPtr<IMoniker> parsed;
        ASSERT_EQ(registry.parseDisplayName(r.displayName, &parsed), S_OK);
        RefPtr<IBaseFilter> filter;
        ASSERT_EQ(r.moniker->BindToObject(&filter), S_OK);
        ASSERT_TRUE(filter);

        RefPtr<IFileSinkFilter> sink = query<IFileSinkFilter>(filter);
        if (sink) {
            EXPECT_EQ(sink->SetFileName(scratch.file("out" + std::to_string(++written)), nullptr),
                      S_OK);
        }

        auto graph = FilterGraph::create(&registry);
        ASSERT_EQ(graph->AddFilter(filter.get(), r.friendlyName), S_OK);
        FilterInfo info;
        ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
        EXPECT_EQ(info.name, r.friendlyName);
        for (const RefPtr<IPin>& pin : filter->EnumPins()) {
            RefPtr<IPin> peer;
            EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
        }

        const std::pair<HRESULT (FilterGraph::*)(), FilterState> steps[] = {
            {&FilterGraph::Pause, FilterState::Paused},
            {&FilterGraph::Run, FilterState::Running},
            {&FilterGraph::Pause, FilterState::Paused},
            {&FilterGraph::Stop, FilterState::Stopped},
        };
        for (const auto& [call, expected] : steps) {
            HRESULT hr = ((*graph).*call)();
            if (sink && hr == VFW_E_NOT_CONNECTED) {
                // A writer with no stream to write may refuse to start; it must stay stopped.
                FilterState state;
                EXPECT_EQ(filter->GetState(0, &state), S_OK);
                EXPECT_EQ(state, FilterState::Stopped);
                break;
            }
            EXPECT_EQ(hr, S_OK);
            FilterState state;
            EXPECT_EQ(graph->GetState(5000, &state), S_OK);
            EXPECT_EQ(state, expected);
            EXPECT_EQ(filter->GetState(5000, &state), S_OK);
            EXPECT_EQ(state, expected);
        }
        EXPECT_EQ(graph->RemoveFilter(filter.get()), S_OK);
        EXPECT_EQ(filter->QueryFilterInfo(&info), S_OK);
        EXPECT_EQ(info.graph, nullptr);
    }
}

}  // namespace
}  // namespace tessaly::test
