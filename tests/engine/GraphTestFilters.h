// Small filters for graph tests: an output pin that offers one media type, an input pin that
// takes one major type and subtype.
#pragma once

#include <algorithm>
#include <string>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/MemAllocator.h"

namespace tessaly::test {

// Output pin that accepts a single kind of media and proposes it to whatever it is connected to.
class TypedOutputPin : public BaseOutputPin {
  public:
    TypedOutputPin(BaseFilter* f, std::recursive_mutex* lock, std::string name, MediaType type)
        : BaseOutputPin(f, lock, name, name), type_(std::move(type)) {}
    // Major type and subtype decide; a type that differs in its other fields is still accepted.
    HRESULT CheckMediaType(const MediaType& t) override {
        return t.majorType == type_.majorType && t.subType == type_.subType
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Position 0 is the single entry. Later positions return a success code, so a caller that
    // tests for failure alone would not notice the end of the list.
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    // Raises the request to at least one buffer of 1024 bytes and keeps larger wishes: 4 buffers
    // of 512 become 4 of 1024.
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override {
        AllocatorProperties want = *request;
        want.cBuffers = std::max(want.cBuffers, 1);
        want.cbBuffer = std::max(want.cbBuffer, 1024);
        AllocatorProperties actual;
        return allocator->SetProperties(want, &actual);
    }

  private:
    MediaType type_;
};

class TypedInputPin : public BaseInputPin {
  public:
    TypedInputPin(BaseFilter* f, std::recursive_mutex* lock, Guid major, Guid sub)
        : BaseInputPin(f, lock, "In", "In"), major_(major), sub_(sub) {}
    HRESULT CheckMediaType(const MediaType& t) override {
        return t.majorType == major_ && t.subType == sub_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

  private:
    Guid major_, sub_;
};

// A source whose single output pin offers `type`.
class TypedSource : public BaseFilter {
  public:
    // ownLock_ belongs to the base class and is therefore constructed before the pin that stores
    // its address.
    explicit TypedSource(MediaType type)
        : BaseFilter(Guid{}), out_(this, &ownLock_, "Out", std::move(type)) {}
    int GetPinCount() override { return 1; }
    // The pin is a member of the filter, so the returned pointer is valid only while the filter
    // lives.
    BasePin* GetPin(int i) override { return i == 0 ? &out_ : nullptr; }
    IPin* output() { return &out_; }

  private:
    TypedOutputPin out_;
};

}  // namespace tessaly::test
