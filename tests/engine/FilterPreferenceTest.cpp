// The decoder and splitter preference: the name lists, the veto of GraphBuilderHost on
// candidate monikers, attaching to a graph, and the retry policy with its traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FilterPreference.h"
#include "engine/GraphBuilderHost.h"
#include "support/TestSupport.h"
#include "tracelog/TraceLog.h"

namespace tessaly {
namespace {

// Mixed-case as the system would give it; the rules compare lower-case text, so it has to be
// lowered before matching.
constexpr char kAviSplitterDisplayName[] =
    "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{1B544C20-FD0B-11CE-8C63-00AA0044B51E}";

// A registered filter as intelligent connection offers it.
class FakeMoniker : public IMoniker {
  public:
    // The two flags make each of the reads fail on its own, so a test can tell which of the two
    // names a decision depends on.
    FakeMoniker(std::string displayName, std::string friendlyName, bool nameReadable = true,
                bool displayReadable = true)
        : display_(std::move(displayName)),
          friendly_(std::move(friendlyName)),
          nameReadable_(nameReadable),
          displayReadable_(displayReadable) {}
    HRESULT GetDisplayName(std::string* name) override {
        if (!displayReadable_)
            return E_FAIL;
        *name = display_;
        return S_OK;
    }
    // The count goes up before the checks, so a refused read counts as well. Zero therefore proves
    // that the name was not even asked for.
    HRESULT ReadProperty(const std::string& name, std::string* value) override {
        ++propertyReads;
        if (name != "FriendlyName" || !nameReadable_)
            return E_FAIL;
        *value = friendly_;
        return S_OK;
    }
    // A candidate has to be judged by its names; binding would create the filter just to decide
    // whether it is wanted.
    HRESULT BindToObject(RefPtr<IBaseFilter>*) override { return E_NOTIMPL; }
    int propertyReads = 0;

  private:
    std::string display_, friendly_;
    bool nameReadable_, displayReadable_;
};

std::string swName(const char* clsid) {
    return std::string("@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\") + clsid;
}

// One row of the table: a candidate and the verdict expected under each preference, where the
// index into `accepted` is the numeric value of the preference.
struct NameCase {
    const char* friendlyName;
    const char* displayName;  // null: an ordinary software filter
    bool accepted[5];         // under preferences 0 .. 4
};

TEST(FilterPreference, NameCasesUnderEveryPreference) {
    // Column 0 takes everything. In the others a name starting with "ffdshow" passes, whatever its
    // case. Columns 1 and 3 want the full splitter name, so "MP4 Splitter" passes and "MP4
    // Splitter (extra)" does not; columns 2 and 4 accept both because the word is contained.
    // Columns 3 and 4 add playback helpers such as "Video Renderer", again by full name: "Color
    // Space Converter 2" is refused. "Haali Media Splitte" lacks the last letter and fails in all
    // four.
    const NameCase cases[] = {
        {"ffdshow Video Decoder", nullptr, {true, true, true, true, true}},
        {"FFDShow raw", nullptr, {true, true, true, true, true}},
        {"ffdshow Audio Decoder", nullptr, {true, true, true, true, true}},
        {"Haali Media Splitter (AR)", nullptr, {true, true, true, true, true}},
        {"Haali Media Splitte", nullptr, {true, false, false, false, false}},
        {"MPEG-2 Splitter", nullptr, {true, false, true, false, true}},
        {"MP4 Splitter", nullptr, {true, true, true, true, true}},
        {"mpeg splitter", nullptr, {true, true, true, true, true}},
        {"FLV Splitter", nullptr, {true, true, true, true, true}},
        {"MP4 Splitter (extra)", nullptr, {true, false, true, false, true}},
        {"MPEG-2 Demultiplexer", nullptr, {true, false, true, false, true}},
        {"Color Space Converter", nullptr, {true, false, false, true, true}},
        {"Color Space Converter 2", nullptr, {true, false, false, false, false}},
        {"Video Renderer", nullptr, {true, false, false, true, true}},
        {"File Source (Async.)", nullptr, {true, false, false, true, true}},
        {"Default DirectSound Device", nullptr, {true, false, false, true, true}},
        {"WM ASF Reader", nullptr, {true, false, false, true, true}},
        {"MPEG-I Stream Parser", nullptr, {true, false, false, true, true}},
        {"Xvid MPEG-4 Codec", nullptr, {true, false, false, false, false}},
        {"LAV Video Decoder", nullptr, {true, false, false, false, false}},
        // The AVI splitter by its display name, whatever its friendly name.
        {"AVI Splitter", kAviSplitterDisplayName, {true, true, true, true, true}},
        {"Some Other Name", kAviSplitterDisplayName, {true, true, false, true, false}},
    };
    // One host serves all the rows, so the preference has to be set again before each question.
    GraphBuilderHost host;
    for (const NameCase& c : cases) {
        // The made-up class id belongs to no known filter, so these rows are decided by the
        // friendly name alone.
        std::string display =
            c.displayName ? c.displayName : swName("{11111111-2222-3333-4444-555555555555}");
        for (uint32_t p = 0; p < 5; ++p) {
            SCOPED_TRACE(std::string(c.friendlyName) + " under preference " + std::to_string(p));
            // The rule function is given text that is already lower case. The host below receives
            // the original spelling and has to lower it itself, so agreement between the two
            // checks that step as well.
            EXPECT_EQ(acceptsCandidate(FilterPreference(p), lowerAscii(display),
                                       lowerAscii(c.friendlyName)),
                      c.accepted[p]);
            FakeMoniker moniker(display, c.friendlyName);
            host.setPreference(FilterPreference(p));
            // A failure code is the veto: intelligent connection drops the candidate and tries the
            // next one.
            EXPECT_EQ(host.SelectedFilter(&moniker), c.accepted[p] ? S_OK : E_FAIL);
        }
    }
}

TEST(FilterPreference, AviSplitterIsAcceptedWithoutReadingItsName) {
    GraphBuilderHost host;
    for (auto p : {FilterPreference::PreferredSplittersAndDecoders,
                   FilterPreference::PlaybackSplittersAndDecoders}) {
        FakeMoniker moniker(kAviSplitterDisplayName, "", /*nameReadable=*/false);
        host.setPreference(p);
        // The friendly name cannot be read here, so acceptance can only rest on the display name.
        EXPECT_EQ(host.SelectedFilter(&moniker), S_OK);
        EXPECT_EQ(moniker.propertyReads, 0);
    }
    // Under the decoder preferences its name decides ("AVI Splitter" contains "splitter").
    FakeMoniker unnamed(kAviSplitterDisplayName, "", /*nameReadable=*/false);
    host.setPreference(FilterPreference::PreferredDecoders);
    // With no name to search, even this known splitter is refused.
    EXPECT_EQ(host.SelectedFilter(&unnamed), E_FAIL);
}

TEST(FilterPreference, UnreadableNamesAreRefusedExceptUnderAny) {
    GraphBuilderHost host;
    FakeMoniker noName(swName("{1}"), "ffdshow Video Decoder", /*nameReadable=*/false);
    // Its friendly name would pass under all four preferences, yet the candidate is refused: both
    // names must be readable before a match counts.
    FakeMoniker noDisplay(swName("{1}"), "ffdshow Video Decoder", true, /*displayReadable=*/false);
    for (uint32_t p = 1; p <= 4; ++p) {
        host.setPreference(FilterPreference(p));
        EXPECT_EQ(host.SelectedFilter(&noName), E_FAIL) << p;
        EXPECT_EQ(host.SelectedFilter(&noDisplay), E_FAIL) << p;
        // Without a moniker there is nothing to judge, and the host lets the call pass instead of
        // vetoing it.
        EXPECT_EQ(host.SelectedFilter(nullptr), S_OK) << p;
    }
    // 5 and 99 are outside the defined preferences and behave like 0: the host accepts without
    // needing either name.
    for (uint32_t p : {0u, 5u, 99u}) {
        host.setPreference(FilterPreference(p));
        EXPECT_EQ(host.SelectedFilter(&noName), S_OK) << p;
        EXPECT_EQ(host.SelectedFilter(&noDisplay), S_OK) << p;
    }
    // The later callback, made once a filter exists, vetoes nothing; selection is the one place
    // where candidates are refused.
    EXPECT_EQ(host.CreatedFilter(nullptr), S_OK);
}

class FakeSiteGraph : public IObjectWithSite {
  public:
    HRESULT SetSite(Unknown* site) override {
        // The reference is taken whatever `result` says, so a graph that reports failure also
        // holds the host until the graph is released.
        site_ = RefPtr<Unknown>(site);
        return result;
    }
    HRESULT GetSite(RefPtr<Unknown>* site) override {
        *site = site_;
        return S_OK;
    }
    HRESULT result = S_OK;
    RefPtr<Unknown> site_;
};

// Has no IObjectWithSite, which is what AttachToGraph needs to hand itself over. The expected
// answer is E_NOINTERFACE.
class NoSite : public Unknown {};

TEST(GraphBuilderHost, AttachSetsSiteAndResetsPreference) {
    GraphBuilderHost host;
    EXPECT_EQ(host.AttachToGraph(nullptr), E_POINTER);
    auto plain = makeRef<NoSite>();
    EXPECT_EQ(host.AttachToGraph(plain.get()), E_NOINTERFACE);

    auto graph = makeRef<FakeSiteGraph>();
    // Set to something other than Any first; otherwise the reset done by attaching could not be
    // seen.
    host.setPreference(FilterPreference::PreferredDecoders);
    long before = host.refCount();
    EXPECT_EQ(host.AttachToGraph(graph.get()), S_OK);
    EXPECT_EQ(host.preference(), FilterPreference::Any);
    // One more reference, the graph's. Attaching must not leave an extra one behind, or the count
    // at the end would not return to `before`.
    EXPECT_EQ(host.refCount(), before + 1);
    RefPtr<IAMGraphBuilderCallback> callback = query<IAMGraphBuilderCallback>(graph->site_);
    EXPECT_EQ(callback.get(), static_cast<IAMGraphBuilderCallback*>(&host));
    // The query added a reference of its own. It has to go before the final count is compared.
    callback.reset();
    // The host answers nothing but its callback.
    EXPECT_FALSE(query<IObjectWithSite>(static_cast<IAMGraphBuilderCallback*>(&host)));

    // Releasing the graph's hold never destroys the host: it keeps its own first reference.
    graph.reset();
    EXPECT_EQ(host.refCount(), before);

    auto refusing = makeRef<FakeSiteGraph>();
    refusing->result = E_UNEXPECTED;
    EXPECT_EQ(host.AttachToGraph(refusing.get()), E_UNEXPECTED);
    // Released while the host still exists, because this graph kept its reference despite the
    // error.
    refusing.reset();
}

// Render attempts that succeed once the preference is loose enough, recording what they saw.
struct Attempts {
    FilterPreference succeedsFrom;  // the first preference (in retry order) that works
    GraphBuilderHost* host = nullptr;
    std::vector<FilterPreference> seen;
    // The current preference is recorded before the verdict, so `seen` also contains the attempts
    // that fail.
    HRESULT operator()() {
        seen.push_back(host->preference());
        // Each failure has its own code: VFW_E_CANNOT_RENDER is 0x80040218, so attempt 1 gives
        // 0x80040217 and attempt 2 gives 0x80040216. That shows which attempt a trace or a return
        // value belongs to.
        return host->preference() == succeedsFrom ? S_OK : VFW_E_CANNOT_RENDER - int(seen.size());
    }
};

// Counts the places where `part` starts. Each search resumes one character after the last hit.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(GraphBuilderHost, VideoRetriesTwiceWithTwoTraces) {
    test::TempDir dir;
    TraceLog log;
    ASSERT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    GraphBuilderHost host(&log);

    Attempts a{FilterPreference::Any, &host};
    // The lambda calls `a` by reference. A copied Attempts would record into its own `seen` and
    // leave this one empty.
    EXPECT_EQ(host.RenderVideoPreferred([&] { return a(); }), S_OK);
    EXPECT_EQ(a.seen, (std::vector<FilterPreference>{
                          FilterPreference::PreferredSplittersAndDecoders,
                          FilterPreference::PreferredDecoders, FilterPreference::Any}));
    // The strict preferences last only for the attempts. Whatever is connected later is not
    // filtered by them.
    EXPECT_EQ(host.preference(), FilterPreference::Any);
    // Closed before reading, so that the file holds everything written.
    log.Close();
    std::string text = test::readFile(dir.file("log.xml"));
    // Three attempts but two traces: a trace reports a failure that leads to a retry, and the
    // third attempt succeeds.
    EXPECT_EQ(countOf(text, "<Trace "), 2);
    // The apostrophe appears as an XML entity because the message is stored in an attribute. The
    // code is that of the first attempt.
    EXPECT_NE(text.find("<Trace context=\"StartConvert\" error=\"can&apos;t use preferred video "
                        "splitters and decoders\" hresult=\"0x80040217\" />\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<Trace context=\"StartConvert\" error=\"can&apos;t use preferred video "
                        "decoders\" hresult=\"0x80040216\" />\r\n"),
              std::string::npos);
}

TEST(GraphBuilderHost, VideoStopsAtTheFirstAttemptThatWorks) {
    test::TempDir dir;
    TraceLog log;
    ASSERT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    GraphBuilderHost host(&log);
    Attempts first{FilterPreference::PreferredSplittersAndDecoders, &host};
    EXPECT_EQ(host.RenderVideoPreferred([&] { return first(); }), S_OK);
    EXPECT_EQ(first.seen.size(), 1u);
    // Fails once under the strictest preference and then works, so it adds a single trace to the
    // log.
    Attempts second{FilterPreference::PreferredDecoders, &host};
    EXPECT_EQ(host.RenderVideoPreferred([&] { return second(); }), S_OK);
    EXPECT_EQ(second.seen.size(), 2u);
    EXPECT_EQ(host.preference(), FilterPreference::Any);
    // Nothing works: the code of the last attempt is returned.
    Attempts none{FilterPreference(77), &host};
    // No step of the retry order equals 77, so all three attempts fail and the code carries the
    // number 3.
    EXPECT_EQ(host.RenderVideoPreferred([&] { return none(); }), VFW_E_CANNOT_RENDER - 3);
    log.Close();
    // One trace from `second` and two from `none`. The final failure is returned to the caller and
    // not traced.
    EXPECT_EQ(countOf(test::readFile(dir.file("log.xml")), "<Trace "), 1 + 2);
}

TEST(GraphBuilderHost, AudioRetriesOnceWithOneTrace) {
    test::TempDir dir;
    TraceLog log;
    ASSERT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    GraphBuilderHost host(&log);
    Attempts a{FilterPreference::Any, &host};
    EXPECT_EQ(host.RenderAudioPreferred([&] { return a(); }), S_OK);
    // Audio goes from the strictest preference directly to Any, without the decoders-only step
    // that video has.
    EXPECT_EQ(a.seen, (std::vector<FilterPreference>{
                          FilterPreference::PreferredSplittersAndDecoders, FilterPreference::Any}));
    Attempts none{FilterPreference(77), &host};
    // Two attempts, hence the 2 in the code of the last one.
    EXPECT_EQ(host.RenderAudioPreferred([&] { return none(); }), VFW_E_CANNOT_RENDER - 2);
    EXPECT_EQ(host.preference(), FilterPreference::Any);
    log.Close();
    std::string text = test::readFile(dir.file("log.xml"));
    // Each of the two calls fails exactly once before its retry, which gives one trace apiece.
    EXPECT_EQ(countOf(text, "<Trace "), 2);
    EXPECT_EQ(countOf(text, "can&apos;t use preferred audio decoders"), 2);
}

TEST(GraphBuilderHost, NoTracesWhileTheLogIsClosed) {
    TraceLog log;
    GraphBuilderHost host(&log);
    Attempts a{FilterPreference::Any, &host};
    EXPECT_EQ(host.RenderVideoPreferred([&] { return a(); }), S_OK);
    // The log was not opened, yet all three attempts are made: retrying does not depend on
    // tracing.
    EXPECT_EQ(a.seen.size(), 3u);
}

}  // namespace
}  // namespace tessaly
