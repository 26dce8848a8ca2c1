// Test doubles of the encoder components: a video compressor with a codec state and an output
// pin whose format can be set, an MP3 encoder, a filter with property pages. Each records the
// calls it receives, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly::test {

// Stands in for encoder filters so that tests can steer them and look at what they were sent. A
// test sets public result fields before the call, and the double stores its arguments in other
// public fields for checking afterwards. The video compressor and its output pin write to one
// shared call list, so format calls and state calls appear in their true order. The MP3 double
// sends its calls through one helper that records them and can fail a chosen one. The bare filter
// adds no interface of its own, for the paths where an interface query must fail.
class PlainInputPin : public BaseInputPin {
  public:
    PlainInputPin(BaseFilter* f, std::recursive_mutex* lock) : BaseInputPin(f, lock, "In", "In") {}
    HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
};

// An output pin whose format can be read and set (IAMStreamConfig).
class ConfigurableOutputPin : public BaseOutputPin, public IAMStreamConfig {
  public:
    // The pin keeps only a pointer to the call list, so the list must outlive the pin.
    ConfigurableOutputPin(BaseFilter* f, std::recursive_mutex* lock,
                          std::vector<std::string>* calls)
        : BaseOutputPin(f, lock, "Out", "Out"), calls_(calls) {}
    HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
    HRESULT DecideBufferSize(MemAllocator*, AllocatorProperties*) override { return S_OK; }
    HRESULT GetFormat(MediaType* type) override {
        calls_->push_back("GetFormat");
        *type = format;
        return S_OK;
    }
    HRESULT SetFormat(const MediaType& type) override {
        calls_->push_back("SetFormat");
        // The type is kept even when setFormatResult is a failure, and format itself does not
        // change, so a later GetFormat still returns the initial type.
        setFormats.push_back(type);
        return setFormatResult;
    }
    MediaType format;
    std::vector<MediaType> setFormats;
    HRESULT setFormatResult = S_OK;

  private:
    std::vector<std::string>* calls_;
};

// A video compressor whose codec state has a given size.
class FakeVideoCompressor : public BaseFilter, public IAMVfwCompressDialogs {
  public:
    // Gives the output pin a valid 640x480 RGB24 type to hand out. Its rate of 1234 matches none
    // that the tests expect, so a type returned without a new rate is noticed.
    explicit FakeVideoCompressor(int32_t stateSize)
        : BaseFilter(Guid{}),
          stateSize(stateSize),
          in_(this, &ownLock_),
          out_(this, &ownLock_, &calls) {
        VideoInfoHeader vih;
        vih.bmi.width = 640;
        vih.bmi.height = 480;
        vih.bmi.bitCount = 24;
        vih.bitRate = 1234;
        out_.format = makeVideoInfoType(MEDIASUBTYPE_RGB24, vih);
    }
    int GetPinCount() override { return withConfigPin ? 2 : 1; }
    // Pin 0 is the input and pin 1 the output. Clearing withConfigPin hides pin 1 here and in
    // GetPinCount; both must agree, or a walk over the pins would meet a null one.
    BasePin* GetPin(int i) override {
        if (i == 0)
            return &in_;
        return i == 1 && withConfigPin ? &out_ : nullptr;
    }
    HRESULT ShowDialog(int32_t dialog, void* parent) override {
        calls.push_back("ShowDialog " + std::to_string(dialog));
        lastParent = parent;
        // Only the query answer can be changed; other dialogs report success without showing
        // anything.
        return dialog == VfwCompressDialog_QueryConfig ? queryConfigResult : S_OK;
    }
    HRESULT GetState(void* state, int32_t* size) override {
        // A null state is a request for the size alone and is recorded under its own name. With a
        // buffer the size is reported as well, but no state bytes are written.
        calls.push_back(state ? "GetState" : "GetStateSize");
        if (failed(getStateResult))
            return getStateResult;
        *size = stateSize;
        return S_OK;
    }
    HRESULT SetState(const void* state, int32_t size) override {
        calls.push_back("SetState");
        auto p = static_cast<const uint8_t*>(state);
        // The bytes are copied before the result is returned, so received is filled even when the
        // send is set to fail.
        received.assign(p, p + size);
        return setStateResult;
    }
    HRESULT SendDriverMessage(int32_t message, intptr_t param1, intptr_t param2) override {
        calls.push_back("SendDriverMessage " + std::to_string(message));
        // Here param1 carries the address of the state and param2 its length in bytes. Both ways
        // of sending thus end in received, and the tests can compare them alike.
        auto p = reinterpret_cast<const uint8_t*>(param1);
        received.assign(p, p + param2);
        return setStateResult;
    }
    // Gives tests the pin even while withConfigPin hides it from GetPin.
    ConfigurableOutputPin& output() { return out_; }

    int32_t stateSize;
    bool withConfigPin = true;
    HRESULT queryConfigResult = S_OK;
    HRESULT getStateResult = S_OK;
    HRESULT setStateResult = S_OK;
    std::vector<std::string> calls;
    std::vector<uint8_t> received;
    void* lastParent = nullptr;

  private:
    // The pins are declared after calls and so destroyed before it, which keeps the output pin's
    // list pointer valid for its whole life.
    PlainInputPin in_;
    ConfigurableOutputPin out_;
};

class FakeMp3Encoder : public BaseFilter, public IAudioEncoderProperties {
  public:
    FakeMp3Encoder() : BaseFilter(CLSID_LameEncoder) {}
    int GetPinCount() override { return 0; }
    BasePin* GetPin(int) override { return nullptr; }
    // The assignment inside the argument list runs before note(), so the caller's variable is
    // filled even when the call is made to fail.
    HRESULT get_Bitrate(uint32_t* kbps) override { return note("get_Bitrate", *kbps = bitrate); }
    HRESULT set_Bitrate(uint32_t kbps) override {
        // Kept before the result is decided, so a failing set_Bitrate still changes the stored
        // rate.
        bitrate = kbps;
        return note("set_Bitrate " + std::to_string(kbps));
    }
    HRESULT get_Variable(uint32_t* on) override { return note("get_Variable", *on = 0); }
    HRESULT set_Variable(uint32_t) override { return note("set_Variable"); }
    HRESULT get_SampleRate(uint32_t* hz) override {
        *hz = sampleRate;
        return note("get_SampleRate");
    }
    HRESULT set_SampleRate(uint32_t) override { return note("set_SampleRate"); }
    HRESULT get_SampleOverlap(uint32_t* on) override { return note("get_SampleOverlap", *on = 0); }
    HRESULT set_SampleOverlap(uint32_t on) override {
        return note("set_SampleOverlap " + std::to_string(on));
    }
    HRESULT DefaultAudioEncoderProperties() override {
        return note("DefaultAudioEncoderProperties");
    }
    HRESULT ApplyChanges() override { return note("ApplyChanges"); }

    uint32_t sampleRate = 44100;
    uint32_t bitrate = 0;
    std::string failAt;  // the call (first word) that fails with E_UNEXPECTED
    std::vector<std::string> calls;

  private:
    // Compares only the text before the first space with failAt, so "set_Bitrate" matches the
    // entry "set_Bitrate 160"; an entry without a space is compared whole. The unnamed second
    // parameter is ignored and just lets the getters assign their result within the call.
    HRESULT note(const std::string& call, uint32_t = 0) {
        calls.push_back(call);
        return call.substr(0, call.find(' ')) == failAt ? E_UNEXPECTED : S_OK;
    }
};

class FakePagesFilter : public BaseFilter, public ISpecifyPropertyPages {
  public:
    explicit FakePagesFilter(uint32_t pages) : BaseFilter(Guid{}), pages(pages) {}
    int GetPinCount() override { return 0; }
    BasePin* GetPin(int) override { return nullptr; }
    // The count is written even when pageCountResult is a failure, so a caller that ignores the
    // result would see a usable number.
    HRESULT GetPageCount(uint32_t* n) override {
        *n = pages;
        return pageCountResult;
    }
    HRESULT ShowPages(const std::string& caption, void* parent) override {
        shownCaption = caption;
        lastParent = parent;
        return showResult;
    }
    uint32_t pages;
    HRESULT pageCountResult = S_OK;
    HRESULT showResult = S_OK;
    std::string shownCaption;
    void* lastParent = nullptr;
};

// Has no pins and no interface beyond BaseFilter's, so a query for compressor, MP3 or page
// interfaces finds nothing.
class BareFilter : public BaseFilter {
  public:
    BareFilter() : BaseFilter(Guid{}) {}
    int GetPinCount() override { return 0; }
    BasePin* GetPin(int) override { return nullptr; }
};

}  // namespace tessaly::test
