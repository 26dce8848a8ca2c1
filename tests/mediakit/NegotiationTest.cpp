/*
 * Checks how two pins agree on a media type and on the allocator that supplies their buffers. The
 * harness provides a fake output pin upstream and a fake input pin downstream. The first tests
 * connect these two directly, leaving the filter unused; the later ones place a transform or
 * in-place filter between them. What the fake pins offer, accept or require is set before the
 * connection that is to use it, because it is weighed while connecting.
 */
#include <gtest/gtest.h>

#include "mediakit/MediaGuids.h"
#include "mediakit/TestFilters.h"
#include "support/FilterHarness.h"

namespace tessaly::test {
namespace {

// A and B differ only in subtype, while C differs in major type too, so a partial video type
// matches the first two and excludes C.
MediaType typeA() {
    return MediaType(MEDIATYPE_Video, kSubtypeRaw, FORMAT_None);
}
MediaType typeB() {
    return MediaType(MEDIATYPE_Video, kSubtypeCompressed, FORMAT_None);
}
MediaType typeC() {
    return MediaType(MEDIATYPE_Audio, kSubtypeCodedAudio, FORMAT_None);
}
// The empty subtype leaves the type partial: it can narrow a choice but cannot itself become the
// connection's type.
MediaType anyVideo() {
    return MediaType(MEDIATYPE_Video, Guid{});
}

// The two fake pins of a harness connected to each other: pure pin negotiation.
TEST(Negotiation, OutputTypesFirstThenInputTypes) {
    struct Case {
        const char* what;
        std::vector<MediaType> offered;   // by the output pin, in order
        std::vector<MediaType> accepted;  // by the input pin, also its proposals
        // Without a value Connect gets a null pointer and the pins choose freely. A partial type
        // filters the proposals, and a full type is the only one tried.
        std::optional<MediaType> asked;   // Connect's type argument
        HRESULT result;
        MediaType connected;
    };
    // In the first row A wins because it is the output's first type and the input accepts it,
    // though the input lists B first. In the third the output has only a partial type, so the
    // input's first proposal, B, is taken. An empty accepted list puts no limit on the input.
    // Refusal of a full type has its own error, distinct from having found nothing in common.
    const Case cases[] = {
        {"output's order wins", {typeA(), typeB()}, {typeB(), typeA()}, {}, S_OK, typeA()},
        {"first acceptable output type", {typeC(), typeB()}, {typeA(), typeB()}, {}, S_OK, typeB()},
        {"input's proposal when the output's are refused",
         {anyVideo()},
         {typeB(), typeA()},
         {},
         S_OK,
         typeB()},
        {"nothing in common", {typeC()}, {typeA(), typeB()}, {}, VFW_E_NO_ACCEPTABLE_TYPES, {}},
        {"partial type picks among the proposals",
         {typeA(), typeB()},
         {},
         anyVideo(),
         S_OK,
         typeA()},
        {"partial subtype",
         {typeA(), typeB()},
         {},
         MediaType({}, kSubtypeCompressed),
         S_OK,
         typeB()},
        {"full type is used as given", {typeA(), typeB()}, {}, typeB(), S_OK, typeB()},
        {"full type refused by the input",
         {typeA()},
         {typeA()},
         typeC(),
         VFW_E_TYPE_NOT_ACCEPTED,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The harness needs a filter, but its pins take no part. A new harness for each row keeps
        // a connection from carrying over.
        auto unused = makeRef<TestInPlace>();
        FilterHarness h(unused.get());
        h.setUpstreamTypes(c.offered);
        h.setDownstreamTypes(c.accepted);
        HRESULT hr = h.upstreamPin()->Connect(h.downstreamPin(), c.asked ? &*c.asked : nullptr);
        EXPECT_EQ(hr, c.result);
        MediaType out, in;
        if (c.result == S_OK) {
            ASSERT_EQ(h.upstreamPin()->ConnectionMediaType(&out), S_OK);
            ASSERT_EQ(h.downstreamPin()->ConnectionMediaType(&in), S_OK);
            EXPECT_EQ(out, c.connected);
            EXPECT_EQ(in, c.connected);
        } else {
            // A failed negotiation must leave both ends unconnected, not just the one that
            // refused.
            EXPECT_EQ(h.upstreamPin()->ConnectionMediaType(&out), VFW_E_NOT_CONNECTED);
            EXPECT_EQ(h.downstreamPin()->ConnectionMediaType(&in), VFW_E_NOT_CONNECTED);
        }
    }
}

TEST(Negotiation, ConnectionRules) {
    auto unused = makeRef<TestInPlace>();
    FilterHarness h(unused.get());
    h.setUpstreamTypes({typeA()});
    // The second harness serves only to supply another output pin, since two outputs cannot be
    // joined.
    FilterHarness other(unused.get());
    EXPECT_EQ(h.upstreamPin()->Connect(other.upstreamPin(), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(h.upstreamPin()->Connect(h.downstreamPin(), nullptr), S_OK);
    EXPECT_EQ(h.upstreamPin()->Connect(h.downstreamPin(), nullptr), VFW_E_ALREADY_CONNECTED);
    RefPtr<IPin> peer;
    ASSERT_EQ(h.downstreamPin()->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.get(), h.upstreamPin());
    // Each end lets go for itself. The input's second call finds nothing to do and gives S_FALSE,
    // while the output still counts as connected and returns S_OK when its turn comes.
    EXPECT_EQ(h.downstreamPin()->Disconnect(), S_OK);
    EXPECT_EQ(h.downstreamPin()->Disconnect(), S_FALSE);
    EXPECT_EQ(h.downstreamPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(h.upstreamPin()->Disconnect(), S_OK);
}

TEST(Negotiation, TransformFilterTypesAndState) {
    auto decoder = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    FilterHarness h(decoder.get());
    // The coded audio type comes first and is refused by the decoder, so the connection must move
    // on to the second offer.
    h.setUpstreamTypes({typeC(), compressedVideo()});
    h.setDownstreamTypes({rawVideo()});
    // The output cannot connect before the input: its type depends on the input's.
    EXPECT_LT(h.connectOutput(), 0);
    EXPECT_EQ(h.connectInput(), S_OK);
    MediaType type;
    decoder->inputPin()->ConnectionMediaType(&type);
    EXPECT_EQ(type, compressedVideo());
    EXPECT_EQ(decoder->inputPin()->QueryAccept(compressedVideo()), S_OK);
    // S_FALSE is a success code, so a refusal shows only by comparing with S_OK, not by testing
    // for failure.
    EXPECT_EQ(decoder->inputPin()->QueryAccept(typeC()), S_FALSE);
    EXPECT_EQ(decoder->outputPin()->EnumMediaTypes(), std::vector<MediaType>{rawVideo()});
    EXPECT_EQ(h.connectOutput(), S_OK);
    decoder->outputPin()->ConnectionMediaType(&type);
    EXPECT_EQ(type, rawVideo());

    // A paused filter keeps its connections: Disconnect is refused until the filter is stopped
    // again.
    ASSERT_EQ(h.pause(), S_OK);
    EXPECT_EQ(decoder->inputPin()->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(h.upstreamPin()->Connect(decoder->inputPin(), nullptr), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(h.stop(), S_OK);
    EXPECT_EQ(decoder->inputPin()->Disconnect(), S_OK);
}

TEST(Negotiation, TransformFilterRefusals) {
    auto decoder = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    FilterHarness h(decoder.get());
    h.setUpstreamTypes({typeC()});
    EXPECT_EQ(h.connectInput(), VFW_E_NO_ACCEPTABLE_TYPES);
    // The refused attempt left the pin free, so new offers can be tried on the same harness.
    h.setUpstreamTypes({compressedVideo()});
    ASSERT_EQ(h.connectInput(), S_OK);
    // The decoder's output has only raw video to offer and the fake input takes only coded audio,
    // so the output stays unconnected although the input side is joined.
    h.setDownstreamTypes({typeC()});
    EXPECT_EQ(h.connectOutput(), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(decoder->outputPin()->isConnected());
}

TEST(Negotiation, OutputUsesTheDownstreamAllocatorOrItsOwn) {
    struct Case {
        const char* what;
        bool downstreamOffers;
        // Without a value the downstream pin states no needs, and only the filter's own minimum
        // applies.
        std::optional<AllocatorProperties> requirements;
    };
    const Case cases[] = {
        {"downstream allocator", true, {}},
        {"own allocator", false, {}},
        {"requirements honoured", true, AllocatorProperties{5, 1000, 32, 0}},
        {"requirements on own allocator", false, AllocatorProperties{3, 100, 16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoder = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
        FilterHarness h(decoder.get());
        h.setUpstreamTypes({compressedVideo()});
        h.setDownstreamAllocator(c.downstreamOffers, c.requirements);
        ASSERT_EQ(h.connect(), S_OK);
        MemAllocator* used = decoder->outputPin()->allocator();
        ASSERT_NE(used, nullptr);
        EXPECT_EQ(h.downstreamAllocator(), used);  // told through NotifyAllocator either way
        AllocatorProperties props;
        used->GetProperties(&props);
        // Two buffers is the least in each row, with or without requirements. Counts and sizes may
        // exceed what was asked, hence the lower bounds, but the alignment must match exactly. The
        // third row, for example, needs at least 5 buffers of 1000 bytes, aligned to 32.
        EXPECT_GE(props.cBuffers, 2);
        if (c.requirements) {
            EXPECT_GE(props.cBuffers, c.requirements->cBuffers);
            EXPECT_GE(props.cbBuffer, c.requirements->cbBuffer);
            EXPECT_EQ(props.cbAlign, c.requirements->cbAlign);
        }
        ASSERT_EQ(h.run(), S_OK);
        EXPECT_EQ(h.push({.data = {1, 2, 3}, .start = 0, .stop = 10}), S_OK);
        // The transform adds one to each byte, so 1, 2, 3 arrives as 2, 3, 4. This shows that
        // samples really travel through the chosen allocator.
        EXPECT_EQ(h.received().at(0).data, (std::vector<uint8_t>{2, 3, 4}));
    }
}

TEST(Negotiation, InPlaceChainSharesOneAllocator) {
    auto inPlace = makeRef<TestInPlace>();
    FilterHarness h(inPlace.get());
    h.setUpstreamTypes({rawVideo()});
    h.setUpstreamAllocator({3, 256, 1, 0});
    // The two sides ask for different things, and the shared allocator must meet the larger of
    // each: 4 buffers rather than 3, 256 bytes rather than 128, alignment 16 rather than 1.
    h.setDownstreamAllocator(true, AllocatorProperties{4, 128, 16, 0});
    ASSERT_EQ(h.connect(), S_OK);
    ASSERT_NE(h.upstreamAllocator(), nullptr);
    // An in-place filter changes the sample's own buffer and passes it on, which avoids a copy
    // only if both connections use the same allocator.
    EXPECT_EQ(h.upstreamAllocator(), h.downstreamAllocator());
    EXPECT_FALSE(inPlace->UsingDifferentAllocators());
    AllocatorProperties props;
    h.upstreamAllocator()->GetProperties(&props);
    EXPECT_GE(props.cBuffers, 4);  // big enough for both sides
    EXPECT_GE(props.cbBuffer, 256);
    EXPECT_EQ(props.cbAlign, 16);
}

}  // namespace
}  // namespace tessaly::test
