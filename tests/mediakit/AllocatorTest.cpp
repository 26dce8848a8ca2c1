/*
 * Checks the buffer pool and the samples it hands out: which properties are granted, what commit
 * and decommit allow, how GetBuffer blocks, and what a sample carries. Most tests start from a
 * committed pool of one or two buffers, so that a single held sample can exhaust it. A buffer goes
 * back when the last RefPtr to its sample is dropped, so assigning nullptr is the step that drives
 * many of the checks.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "mediakit/MediaGuids.h"
#include "mediakit/MemAllocator.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// Alignment 1 and prefix 0 leave the size as asked, so tests can count on exact bounds. The
// EXPECTs don't stop a test: the allocator is returned even when one fails.
RefPtr<MemAllocator> committedAllocator(int32_t buffers, int32_t size) {
    auto allocator = makeRef<MemAllocator>();
    AllocatorProperties actual;
    EXPECT_EQ(allocator->SetProperties({buffers, size, 1, 0}, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK);
    return allocator;
}

TEST(MemAllocator, PropertiesAreGrantedRoundedOrRefused) {
    struct Case {
        AllocatorProperties request;
        HRESULT result;
        AllocatorProperties granted;
    };
    // Fields are count, size, alignment and prefix. Size is rounded up to the alignment: 100 at 16
    // becomes 7 x 16 = 112. Alignment 0 is taken as 1, while 3 is refused as no power of two. The
    // empty braces of refused requests are never compared.
    const Case cases[] = {
        {{2, 100, 16, 0}, S_OK, {2, 112, 16, 0}}, {{3, 64, 0, 8}, S_OK, {3, 64, 1, 8}},
        {{1, 10, 3, 0}, VFW_E_BADALIGN, {}},      {{0, 10, 1, 0}, E_INVALIDARG, {}},
        {{1, 0, 1, 0}, E_INVALIDARG, {}},         {{1, 10, 1, -1}, E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        auto allocator = makeRef<MemAllocator>();
        AllocatorProperties actual;
        EXPECT_EQ(allocator->SetProperties(c.request, &actual), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(actual, c.granted);
        }
    }
}

// Walks one allocator through its states in order: no properties, properties set, committed, and
// decommitted with a buffer still out. Each state refuses with a code of its own.
TEST(MemAllocator, CommitNeedsPropertiesAndLocksThem) {
    auto allocator = makeRef<MemAllocator>();
    RefPtr<MediaSample> sample;
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    // Before a commit GetBuffer fails at once, even without AM_GBF_NOWAIT; otherwise this line
    // would hang.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    AllocatorProperties actual;
    ASSERT_EQ(allocator->SetProperties({2, 128, 64, 0}, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->SetProperties({4, 128, 1, 0}, &actual), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sample->GetPointer()) % 64, 0u);
    EXPECT_EQ(sample->GetSize(), 128);
    // The sample is still held, so the memory can't be laid out anew yet, and the refusal changes
    // from "committed" to "buffers outstanding".
    allocator->Decommit();
    EXPECT_EQ(allocator->SetProperties({4, 128, 1, 0}, &actual), VFW_E_BUFFERS_OUTSTANDING);
}

TEST(MemAllocator, GetBufferWaitsForARelease) {
    auto allocator = committedAllocator(1, 64);
    RefPtr<MediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    RefPtr<MediaSample> none;
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // launch::async forces a real thread; a deferred task would never report the timeout status
    // expected below.
    auto waiter = std::async(std::launch::async, [&] {
        RefPtr<MediaSample> sample;
        return allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    held = nullptr;  // the only buffer goes back: the waiter takes it
    EXPECT_EQ(waiter.get(), S_OK);
    // The waiter's sample is local to its lambda and released before get() returns, so nothing is
    // out by now.
    EXPECT_EQ(allocator->outstanding(), 0);
}

TEST(MemAllocator, DecommitReleasesWaitersAndRefusesBuffers) {
    auto allocator = committedAllocator(1, 64);
    RefPtr<MediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    auto waiter = std::async(std::launch::async, [&] {
        RefPtr<MediaSample> sample;
        return allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    });
    EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
    // Should the waiter reach GetBuffer only after this, it gets the same refusal, so the check
    // below doesn't depend on timing.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);

    // A sample that is out stays usable until it is released.
    held->GetPointer()[63] = 0x5A;
    // Index 63 is the last byte of the 64-byte buffer.
    EXPECT_EQ(held->GetPointer()[63], 0x5A);
    EXPECT_EQ(allocator->outstanding(), 1);
    held = nullptr;
    EXPECT_EQ(allocator->outstanding(), 0);

    // No new SetProperties is needed: the properties survive a decommit.
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
}

TEST(MemAllocator, SampleComesBackWithTheLastReferenceAndIsReset) {
    auto allocator = committedAllocator(1, 64);
    RefPtr<MediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->SetTime(100, 200);
    sample->SetSyncPoint(true);
    MediaType type(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    sample->SetMediaType(&type);
    sample->SetActualDataLength(10);
    // With two references, dropping the first must not return the buffer; only the second drop
    // brings outstanding() to 0.
    RefPtr<MediaSample> second = sample;  // a filter keeping the sample
    sample = nullptr;
    EXPECT_EQ(allocator->outstanding(), 1);
    second = nullptr;
    EXPECT_EQ(allocator->outstanding(), 0);

    // The pool has one buffer, so this is the one just returned; what the previous user set on it
    // must be gone.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(nullptr, nullptr), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(), nullptr);
    EXPECT_EQ(sample->GetActualDataLength(), 0);
}

TEST(MemAllocator, SampleOutlivesTheLastAllocatorReference) {
    auto allocator = committedAllocator(2, 32);
    RefPtr<MediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    allocator->Decommit();
    allocator = nullptr;
    // Would touch freed memory if the sample didn't keep its allocator alive.
    sample->GetPointer()[0] = 1;
    sample = nullptr;  // frees the allocator (checked by the sanitizer builds)
}

TEST(MediaSample, TimesLengthAndFlags) {
    auto allocator = committedAllocator(1, 16);
    RefPtr<MediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    ReferenceTime start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    // A start without a stop is a success code of its own, and the stop reads as start + 1: 500
    // gives 501.
    ReferenceTime begin = 500;
    sample->SetTime(&begin, nullptr);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 500);
    EXPECT_EQ(stop, 501);
    sample->SetTime(10, 20);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 20);
    // Two null pointers clear the time.
    sample->SetTime(nullptr, nullptr);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

    int64_t m0 = 3, m1 = 4;
    // The refused call must leave m0 and m1 alone: they are stored next, and b is expected to be
    // 4.
    EXPECT_EQ(sample->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    sample->SetMediaTime(&m0, &m1);
    int64_t a = 0, b = 0;
    EXPECT_EQ(sample->GetMediaTime(&a, &b), S_OK);
    EXPECT_EQ(b, 4);

    EXPECT_EQ(sample->SetActualDataLength(16), S_OK);
    // The length may run from 0 to the buffer size of 16. Refused values change nothing, so 16
    // stays.
    EXPECT_EQ(sample->SetActualDataLength(17), E_INVALIDARG);
    EXPECT_EQ(sample->SetActualDataLength(-1), E_INVALIDARG);
    EXPECT_EQ(sample->GetActualDataLength(), 16);
    // S_FALSE is a success code too, so the flag is read by comparing with S_OK, not by testing
    // for success.
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    sample->SetDiscontinuity(true);
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
}

}  // namespace
}  // namespace tessaly
