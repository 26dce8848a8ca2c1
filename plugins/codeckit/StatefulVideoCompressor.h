// StatefulVideoCompressor: a video compressor configured through IAMVfwCompressDialogs with an
// opaque state record of a fixed size (the Xvid and x264 components). The record's layout belongs
// to the derived compressor; here it is only bytes of the exact size:
//
//   GetState(null, &size)        size = the record's size, S_OK
//   GetState(buffer, &size)      copies the record; E_INVALIDARG when size is smaller than it
//   SetState(record, size)       takes the record whole; E_INVALIDARG for any other size, and
//                                whatever validate() refuses; E_POINTER for a null record
//   SendDriverMessage(ICM_SETSTATE, record, size)   as SetState
//   SendDriverMessage(ICM_GETSTATE, buffer, size)   as GetState; with a null buffer it answers
//                                the record's size (a positive success code, as codec drivers do)
//   other driver messages        E_NOTIMPL
//
// A record taken by SetState is used for the next output type and the next stream, also while a
// stream runs: the stream keeps the record of its start (streamState), also when a flush starts
// its encoder afresh. ShowDialog belongs to the derived compressor.
//
// Threads: graph thread. The record is guarded by its own lock, so the streaming thread may read
// it (configure) at any time.
#pragma once

#include <mutex>
#include <vector>

#include "codeckit/VideoEncoderFilter.h"
#include "mediakit/ComponentInterfaces.h"

namespace tessaly {

class StatefulVideoCompressor : public VideoEncoderFilter, public IAMVfwCompressDialogs {
  public:
    HRESULT GetState(void* state, int32_t* size) override;
    HRESULT SetState(const void* state, int32_t size) override;
    HRESULT SendDriverMessage(int32_t message, intptr_t param1, intptr_t param2) override;

    // A copy of the current record.
    std::vector<uint8_t> state() const;

    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

  protected:
    StatefulVideoCompressor(const Guid& clsid, uint32_t fourCc, std::vector<uint8_t> defaults);

    // Checks a record of the right size before it is taken (S_OK, or a failure to refuse it).
    virtual HRESULT validate(const std::vector<uint8_t>& record) const = 0;

    // Replaces the record (dialogs); the caller has validated it.
    void replaceState(std::vector<uint8_t> record);
    // The record configure() applies: the one of the stream's start while streaming, else the
    // current one.
    std::vector<uint8_t> configState() const;

  private:
    mutable std::mutex stateMutex_;
    std::vector<uint8_t> state_;
    std::vector<uint8_t> streamState_;  // the record at the start of streaming
    bool streaming_ = false;
};

}  // namespace tessaly
