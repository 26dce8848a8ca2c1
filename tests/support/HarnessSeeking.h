// HarnessSeeking: the IMediaSeeking of a FakeSource's output pin. It answers from a
// script (ScriptedSeeking: capabilities, duration, current and stop positions) and records every
// SetPositions call, so a test sees what the filter under test passed upstream. Media time only,
// rate 1 only. Owned by the pin (its reference count is the owner's); any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "mediakit/MediaGuids.h"
#include "mediakit/Seeking.h"
#include "mediakit/Unknown.h"

namespace tessaly::test {

// What the fake output pin's IMediaSeeking answers, and what it was asked.
struct ScriptedSeeking {
    uint32_t capabilities = 0x3F;  // every AM_SEEKING_Can* capability
    int64_t duration = 0;
    int64_t current = 0;
    int64_t stop = 0;
    // Recorded SetPositions calls (null pointers recorded as -1).
    std::vector<std::pair<int64_t, int64_t>> setPositions;
};

class HarnessSeeking : public OwnedUnknown, public IMediaSeeking {
  public:
    explicit HarnessSeeking(Unknown* owner) : OwnedUnknown(owner) {}

    ScriptedSeeking script() const {
        std::lock_guard lock(mutex_);
        return script_;
    }
    void setScript(const ScriptedSeeking& script) {
        std::lock_guard lock(mutex_);
        script_ = script;
    }

    HRESULT GetCapabilities(uint32_t* caps) override {
        std::lock_guard lock(mutex_);
        *caps = script_.capabilities;
        return S_OK;
    }
    HRESULT CheckCapabilities(uint32_t* caps) override {
        std::lock_guard lock(mutex_);
        uint32_t asked = *caps;
        *caps &= script_.capabilities;
        return *caps == asked ? S_OK : *caps ? S_FALSE : E_FAIL;
    }
    HRESULT IsFormatSupported(const Guid& f) override {
        return f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT QueryPreferredFormat(Guid* f) override {
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT GetTimeFormat(Guid* f) override { return QueryPreferredFormat(f); }
    HRESULT IsUsingTimeFormat(const Guid& f) override { return IsFormatSupported(f); }
    HRESULT SetTimeFormat(const Guid& f) override {
        return f == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    HRESULT GetDuration(int64_t* d) override {
        std::lock_guard lock(mutex_);
        *d = script_.duration;
        return S_OK;
    }
    HRESULT GetStopPosition(int64_t* s) override {
        std::lock_guard lock(mutex_);
        *s = script_.stop;
        return S_OK;
    }
    HRESULT GetCurrentPosition(int64_t* c) override {
        std::lock_guard lock(mutex_);
        *c = script_.current;
        return S_OK;
    }
    HRESULT ConvertTimeFormat(int64_t* target, const Guid*, int64_t source, const Guid*) override {
        *target = source;
        return S_OK;
    }
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                         uint32_t stopFlags) override {
        std::lock_guard lock(mutex_);
        bool moveCurrent = current && (currentFlags & AM_SEEKING_PositioningBitsMask);
        bool moveStop = stop && (stopFlags & AM_SEEKING_PositioningBitsMask);
        script_.setPositions.emplace_back(moveCurrent ? *current : -1, moveStop ? *stop : -1);
        if (moveCurrent)
            script_.current = *current;
        if (moveStop)
            script_.stop = *stop;
        return S_OK;
    }
    HRESULT GetPositions(int64_t* current, int64_t* stop) override {
        std::lock_guard lock(mutex_);
        if (current)
            *current = script_.current;
        if (stop)
            *stop = script_.stop;
        return S_OK;
    }
    HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override {
        std::lock_guard lock(mutex_);
        if (earliest)
            *earliest = 0;
        if (latest)
            *latest = script_.duration;
        return S_OK;
    }
    HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
    HRESULT GetRate(double* rate) override {
        *rate = 1.0;
        return S_OK;
    }
    HRESULT GetPreroll(int64_t* preroll) override {
        *preroll = 0;
        return S_OK;
    }

  private:
    mutable std::mutex mutex_;
    ScriptedSeeking script_;
};

}  // namespace tessaly::test
