/*
 * Adapts the interleaving multiplexer base to AVI: it checks and describes the input types, keeps
 * the settings and passes packets on to an AviWriter. startWriting turns the connected types into
 * stream formats and interleaving roles, starts the interleaver and opens the file; writePacket,
 * finishFile and abandonFile then only forward to the writer. The settings are guarded by
 * filterLock() and copied at the start, so a later change does not touch a file being written.
 */
#include "avformat/mux/AviMux.h"

#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {
constexpr int kMaxStreams = 100;
}  // namespace

HRESULT AviMux::Create(RefPtr<IBaseFilter>* filter) {
    if (!filter)
        return E_POINTER;
    *filter = RefPtr<IBaseFilter>::adopt(new AviMux());
    return S_OK;
}

AviMux::AviMux() : InterleavingMux(CLSID_AviMux) {}
AviMux::~AviMux() = default;

HRESULT AviMux::SetMasterStream(int32_t stream) {
    return stream == -1 ? S_OK : E_NOTIMPL;
}

HRESULT AviMux::GetMasterStream(int32_t* stream) {
    if (!stream)
        return E_POINTER;
    *stream = -1;
    return S_OK;
}

HRESULT AviMux::SetOutputCompatibilityIndex(bool oldIndex) {
    std::lock_guard lock(filterLock());
    compatibilityIndex_ = oldIndex;
    return S_OK;
}

HRESULT AviMux::GetOutputCompatibilityIndex(bool* oldIndex) {
    if (!oldIndex)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    *oldIndex = compatibilityIndex_;
    return S_OK;
}

HRESULT AviMux::put_Mode(int32_t mode) {
    // The range check relies on these two being the lowest and highest interleaving modes.
    if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED)
        return E_INVALIDARG;
    std::lock_guard lock(filterLock());
    mode_ = mode;
    return S_OK;
}

HRESULT AviMux::get_Mode(int32_t* mode) {
    if (!mode)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    *mode = mode_;
    return S_OK;
}

HRESULT AviMux::put_Interleaving(const ReferenceTime* interleave, const ReferenceTime* preroll) {
    // Both values are checked before either is stored, so a negative one leaves both settings as
    // they were. A null pointer keeps the current value.
    if ((interleave && *interleave < 0) || (preroll && *preroll < 0))
        return E_INVALIDARG;
    std::lock_guard lock(filterLock());
    if (interleave)
        interleave_ = *interleave;
    if (preroll)
        preroll_ = *preroll;
    return S_OK;
}

HRESULT AviMux::get_Interleaving(ReferenceTime* interleave, ReferenceTime* preroll) {
    std::lock_guard lock(filterLock());
    if (interleave)
        *interleave = interleave_;
    if (preroll)
        *preroll = preroll_;
    return S_OK;
}

HRESULT AviMux::CheckInputType(int pinIndex, const MediaType& type) {
    // Chunk codes number the streams with two decimal digits.
    if (pinIndex >= kMaxStreams)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return describeAviStream(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AviMux::startWriting(const std::string& path, const std::vector<MediaType>& types) {
    std::vector<AviStreamFormat> formats;
    std::vector<MuxStreamRole> roles;
    // The order of types fixes the stream numbers: roles and formats are filled in step, and
    // MuxPacket::stream indexes the same order in the writer.
    for (const MediaType& type : types) {
        auto format = describeAviStream(type);
        if (!format)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Video sets the timing, audio leads and text is sparse, so the interleaver can treat each
        // kind by its role.
        roles.push_back(format->kind == AviStreamKind::Video   ? MuxStreamRole::Timing
                        : format->kind == AviStreamKind::Audio ? MuxStreamRole::Leading
                                                               : MuxStreamRole::Sparse);
        formats.push_back(std::move(*format));
    }
    std::lock_guard lock(filterLock());
    startInterleaving(std::move(roles), mode_, interleave_, preroll_);
    AviWriter::Options options;
    options.compatibilityIndex = compatibilityIndex_;
    // Only full interleaving sets the interleaved flag in the file header; the other modes leave
    // it clear.
    options.interleaved = mode_ == INTERLEAVE_FULL;
    return writer_.open(path, std::move(formats), options);
}

HRESULT AviMux::writePacket(const MuxPacket& packet) {
    return writer_.writePacket(packet);
}

HRESULT AviMux::finishFile() {
    return writer_.finish();
}

void AviMux::abandonFile() {
    writer_.abandon();
}

}  // namespace tessaly
