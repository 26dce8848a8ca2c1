// StreamTransformFilter: a transform whose output does not follow its input sample by sample.
// Decoders and encoders delay and reorder, cut and join; a filter may hold a sample back until
// the next one arrives. The filter is handed each input (submitInput) and produces what it can
// from it, zero or more output samples, by delivering them itself; at the end of the stream it
// produces what it still holds (finish) before the end is passed on; a flush makes it forget what
// it holds (interrupt, flush). The pins, type negotiation, allocators and streaming start and
// stop are TransformFilter's.
//
// Output samples: made with InitializeOutputSample (a fresh buffer with an input's metadata, see
// CopyMetadata), Copy, or straight from the output pin (output_->GetDeliveryBuffer), and delivered
// with output_->Deliver. A delivery from any hook runs on the thread that called it.
//
// Results: Receive answers submitInput's result (S_FALSE tells upstream to send no more).
// EndOfStream passes the end on even when finish fails, and answers finish's failure, except the
// refusals of a downstream that is stopping (VFW_E_NOT_COMMITTED, VFW_E_WRONG_STATE), which are no
// failure of the stream; otherwise downstream's answer.
//
// Threads and locks: admit, submitInput, finish and settle run on the upstream streaming thread
// under the receive lock; interrupt runs without it, on the thread that flushes or stops (it must
// release a streaming thread that waits inside the filter); flush runs under the receive lock at
// the end of a flush, when no input is in flight.
#pragma once

#include "mediakit/TransformFilter.h"

namespace tessaly {

class StreamTransformFilter : public TransformFilter {
  public:
    HRESULT Receive(MediaSample* sample) final;
    HRESULT EndOfStream() final;
    HRESULT BeginFlush() final;
    HRESULT EndFlush() final;
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) final;
    HRESULT Stop() override;

  protected:
    using TransformFilter::TransformFilter;

    // Takes one input sample (borrowed for the call; AddRef to keep it) and delivers whatever
    // output it gives now. S_OK goes on; S_FALSE asks upstream to stop sending; a failure is
    // returned upstream as a stream error.
    virtual HRESULT submitInput(MediaSample* input) = 0;
    // End of stream: delivers everything still held (drained codecs, a held sample). Default
    // nothing. Its result is combined with the end-of-stream delivery as described above.
    virtual HRESULT finish() { return S_OK; }
    // First call on BeginFlush (`why` S_FALSE) and on Stop (`why` VFW_E_WRONG_STATE), before the
    // receive lock is taken: drop what waits for delivery and make a streaming thread that waits
    // inside the filter return `why` now. Any thread. Default nothing.
    virtual void interrupt(HRESULT why) { (void)why; }
    // End of a flush, before it is passed downstream: forget the stream so far (a seek follows).
    // Default nothing.
    virtual void flush() {}
    // Before a new segment is passed downstream: deliver what belongs to the inputs already
    // taken, without draining (a filter that encodes on another thread waits for it). Default
    // nothing.
    virtual void settle() {}
    // First thing of every streaming call (Receive, EndOfStream, BeginFlush, EndFlush,
    // NewSegment): a filter that holds its stream while the program pauses waits here. Default
    // nothing.
    virtual void admit() {}

  private:
    // Never called: Receive hands inputs to submitInput.
    HRESULT Transform(MediaSample*, MediaSample*) final { return E_UNEXPECTED; }
};

}  // namespace tessaly
