// Interfaces that media components (plugins/) offer and the program's engine and player call:
// reading files, choosing streams, configuring multiplexers and encoders. They are contracts only;
// each component documents how it honours them. Unless said otherwise, called on the thread that
// builds and controls the graph, with the graph stopped.
#pragma once

#include <cstdint>
#include <string>

#include "mediakit/MediaType.h"
#include "mediakit/Unknown.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

class MediaSample;
class MemAllocator;

// A source that loads a file (the file source filter).
class IFileSourceFilter : public virtual Unknown {
  public:
    // Opens `path`; the filter's output type describes the container found by content (type may
    // suggest one). Fails with the file's open error (0x80070002, ...) or VFW_E_UNKNOWN_FILE_TYPE.
    virtual HRESULT Load(const std::string& path, const MediaType* type) = 0;
    virtual HRESULT GetCurFile(std::string* path, MediaType* type) = 0;
};

// A sink that writes a file (multiplexers write their own file).
class IFileSinkFilter : public virtual Unknown {
  public:
    virtual HRESULT SetFileName(const std::string& path, const MediaType* type) = 0;
    virtual HRESULT GetCurFile(std::string* path, MediaType* type) = 0;
};

// Random-access reading of the byte stream behind a file source's output pin. Thread-safe:
// several readers may call it at once.
class IAsyncReader : public virtual Unknown {
  public:
    // Total length and the length available now (equal for a local file).
    virtual HRESULT Length(int64_t* total, int64_t* available) = 0;
    // Reads `length` bytes at `position` into `buffer`: S_OK when all were read, S_FALSE when the
    // end of the file came first (the rest of the buffer is untouched), a failure code otherwise.
    virtual HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) = 0;
    // Asynchronous reads: queue a read into `sample` (its times give the byte range: start and
    // stop in bytes x 10,000,000) and collect it with WaitForNext. BeginFlush makes pending and
    // future requests fail with VFW_E_WRONG_STATE until EndFlush.
    virtual HRESULT Request(MediaSample* sample, uintptr_t user) = 0;
    virtual HRESULT WaitForNext(uint32_t timeoutMs, RefPtr<MediaSample>* sample,
                                uintptr_t* user) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

// Stream choice on a splitter pin that carries one of several alternative streams.
inline constexpr uint32_t AMSTREAMSELECTINFO_ENABLED = 0x1;
inline constexpr uint32_t AMSTREAMSELECTINFO_EXCLUSIVE = 0x2;
inline constexpr uint32_t AMSTREAMSELECTENABLE_ENABLE = 0x1;
inline constexpr uint32_t AMSTREAMSELECTENABLE_ENABLEALL = 0x2;

class IAMStreamSelect : public virtual Unknown {
  public:
    virtual HRESULT Count(uint32_t* streams) = 0;
    // Facts of stream `index`; any output pointer may be null. E_INVALIDARG past the end.
    virtual HRESULT Info(uint32_t index, MediaType* type, uint32_t* flags, uint32_t* language,
                         uint32_t* group, std::string* name) = 0;
    virtual HRESULT Enable(uint32_t index, uint32_t flags) = 0;
};

// AVI multiplexer configuration.
class IConfigAviMux : public virtual Unknown {
  public:
    virtual HRESULT SetMasterStream(int32_t stream) = 0;
    virtual HRESULT GetMasterStream(int32_t* stream) = 0;
    // true: write an old-style index as well, so old readers can read the file.
    virtual HRESULT SetOutputCompatibilityIndex(bool oldIndex) = 0;
    virtual HRESULT GetOutputCompatibilityIndex(bool* oldIndex) = 0;
};

inline constexpr int32_t INTERLEAVE_NONE = 0;
inline constexpr int32_t INTERLEAVE_CAPTURE = 1;
inline constexpr int32_t INTERLEAVE_FULL = 2;
inline constexpr int32_t INTERLEAVE_NONE_BUFFERED = 3;

class IConfigInterleaving : public virtual Unknown {
  public:
    virtual HRESULT put_Mode(int32_t mode) = 0;
    virtual HRESULT get_Mode(int32_t* mode) = 0;
    // Interleave period and preroll in 100-ns units; either may be null to keep it.
    virtual HRESULT put_Interleaving(const ReferenceTime* interleave,
                                     const ReferenceTime* preroll) = 0;
    virtual HRESULT get_Interleaving(ReferenceTime* interleave, ReferenceTime* preroll) = 0;
};

// The ASF (WMV) writer: configured by a profile text before any stream connects. It creates its
// input pins from the profile and encodes what it receives itself.
class IConfigAsfWriter : public virtual Unknown {
  public:
    // Parses and applies the profile text. A text it cannot read, or a profile it cannot honour,
    // is refused with a failure code and leaves the writer unconfigured.
    virtual HRESULT ConfigureFilterUsingProfile(const std::string& profileText) = 0;
    virtual HRESULT GetCurrentProfileText(std::string* profileText) = 0;
};

// The codec configuration of a video compressor: an opaque state record and its dialogs.
inline constexpr int32_t VfwCompressDialog_Config = 0x01;
inline constexpr int32_t VfwCompressDialog_About = 0x02;
inline constexpr int32_t VfwCompressDialog_QueryConfig = 0x04;
inline constexpr int32_t VfwCompressDialog_QueryAbout = 0x08;
inline constexpr int32_t ICM_GETSTATE = 0x5000;
inline constexpr int32_t ICM_SETSTATE = 0x5001;

class IAMVfwCompressDialogs : public virtual Unknown {
  public:
    // Config/About show the dialog (parent: a QWidget* or null) and answer after it closed;
    // QueryConfig/QueryAbout answer S_OK when the dialog exists, S_FALSE otherwise.
    virtual HRESULT ShowDialog(int32_t dialog, void* parentWidget) = 0;
    // With a null state: *size receives the state's size. Otherwise copies the state into
    // `state` (at most *size bytes; E_INVALIDARG when *size is too small).
    virtual HRESULT GetState(void* state, int32_t* size) = 0;
    // Takes a whole state record; E_INVALIDARG when `size` is not the record's size.
    virtual HRESULT SetState(const void* state, int32_t size) = 0;
    // Codec driver messages; ICM_SETSTATE takes (state, size) as the two parameters.
    virtual HRESULT SendDriverMessage(int32_t message, intptr_t param1, intptr_t param2) = 0;
};

// Property pages of a filter (the encoder's own settings), shown by the filter itself.
class ISpecifyPropertyPages : public virtual Unknown {
  public:
    // Number of pages the filter can show.
    virtual HRESULT GetPageCount(uint32_t* pages) = 0;
    // Shows the pages modally with `caption` as title; answers after they closed.
    virtual HRESULT ShowPages(const std::string& caption, void* parentWidget) = 0;
};

// The output format of a compressor's output pin.
class IAMStreamConfig : public virtual Unknown {
  public:
    // The type the pin will offer first from now on (the compressor follows the subtype and,
    // for video, the compression code and bitrate written into it).
    virtual HRESULT SetFormat(const MediaType& type) = 0;
    virtual HRESULT GetFormat(MediaType* type) = 0;
};

// The MP3 encoder's settings (kbps bitrates, Hz sample rates).
class IAudioEncoderProperties : public virtual Unknown {
  public:
    virtual HRESULT get_Bitrate(uint32_t* kbps) = 0;
    virtual HRESULT set_Bitrate(uint32_t kbps) = 0;
    virtual HRESULT get_Variable(uint32_t* on) = 0;
    virtual HRESULT set_Variable(uint32_t on) = 0;
    // The output sample rate the encoder will use (its input's rate, or the one it resamples to).
    virtual HRESULT get_SampleRate(uint32_t* hz) = 0;
    virtual HRESULT set_SampleRate(uint32_t hz) = 0;
    virtual HRESULT get_SampleOverlap(uint32_t* on) = 0;
    virtual HRESULT set_SampleOverlap(uint32_t on) = 0;
    virtual HRESULT DefaultAudioEncoderProperties() = 0;
    // Makes the settings above take effect for the next stream.
    virtual HRESULT ApplyChanges() = 0;
};

}  // namespace tessaly
