/*
 * Turns the stored Xvid record into libavcodec settings and lets the user edit that record. The
 * constructor gives the base class a record built from the defaults of XvidSettings. After that
 * configure(), nominalBitRate() and ShowDialog() parse the bytes afresh on each call and keep no
 * decoded copy here, so a replaced record needs no other member updated. validate() accepts
 * exactly what XvidSettings::parse() accepts, and ShowDialog() puts its result through that same
 * test before storing it.
 */
#include "xvid/XvidEncoder.h"

#include <QApplication>
#include <QWidget>

extern "C" {
#include <libavutil/cpu.h>
}

#include "codeckit/ComponentSupport.h"
#include "mediakit/MediaGuids.h"
#include "xvid/XvidConfigDialog.h"
#include "xvid/XvidSettings.h"

namespace tessaly {

XvidEncoder::XvidEncoder()
    : StatefulVideoCompressor(CLSID_XvidCompressor, makeFourCc("XVID"), XvidSettings().toRecord()) {
}

RefPtr<IBaseFilter> XvidEncoder::create() {
    return RefPtr<IBaseFilter>::adopt(new XvidEncoder());
}

const AVCodec* XvidEncoder::codec() const {
    // Looked up by name because an MPEG-4 codec id would also match libavcodec's own encoder. The
    // result is null when libavcodec was built without libxvid.
    return avcodec_find_encoder_by_name("libxvid");
}

HRESULT XvidEncoder::validate(const std::vector<uint8_t>& record) const {
    return XvidSettings::parse(record) ? S_OK : E_INVALIDARG;
}

uint32_t XvidEncoder::nominalBitRate() const {
    std::optional<XvidSettings> s = XvidSettings::parse(state());
    // Constant quantizer reports 0, because the record's bitrate plays no part in that mode.
    // Otherwise 700 kbit/s gives 700000, and the largest accepted value, 100000, gives 100000000,
    // which fits in 32 bits.
    if (!s || s->rateControl != XvidSettings::RateControl::AverageBitrate)
        return 0;
    return s->bitrateKbps * 1000;
}

HRESULT XvidEncoder::configure(AVCodecContext* c, AVDictionary** options) {
    std::optional<XvidSettings> s = XvidSettings::parse(configState());
    if (!s)
        return E_UNEXPECTED;
    if (s->rateControl == XvidSettings::RateControl::AverageBitrate) {
        c->bit_rate = int64_t(s->bitrateKbps) * 1000;
    } else {
        // The flag makes the encoder follow global_quality instead of a bitrate. That field is in
        // lambda units, FF_QP2LAMBDA (118) for each quantizer step, so the default quantizer 4
        // becomes 472.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * int(s->effectiveQuantizer());
    }
    c->max_b_frames = int(s->effectiveBFrames());
    c->gop_size = int(s->effectiveKeyInterval());
    // A 0 in the record means "default", so it must be resolved before it reaches the context:
    // limits 2 and 31, and one thread per processor.
    c->qmin = s->minQuantizer ? int(s->minQuantizer) : 2;
    c->qmax = s->maxQuantizer ? int(s->maxQuantizer) : 31;
    c->thread_count = s->threads ? int(s->threads) : av_cpu_count();

    // The effective flags are tested, not the raw ones, so a DivX compatible record with
    // quarter-pel or global motion set is still encoded without them.
    const uint32_t flags = s->effectiveFlags();
    c->trellis = (flags & XvidSettings::kTrellis) ? 1 : 0;
    if (flags & XvidSettings::kFourMotionVectors)
        c->flags |= AV_CODEC_FLAG_4MV;
    if (flags & XvidSettings::kChromaMotion)
        c->me_cmp |= FF_CMP_CHROMA;
    if (flags & XvidSettings::kQuarterPel)
        c->flags |= AV_CODEC_FLAG_QPEL;
    if (flags & XvidSettings::kClosedGop)
        c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    if (flags & XvidSettings::kRateDistortion)
        c->mb_decision = s->decisionDepth == XvidSettings::DecisionDepth::Fast ? FF_MB_DECISION_BITS
                                                                               : FF_MB_DECISION_RD;
    av_dict_set_int(options, "lumi_aq", (flags & XvidSettings::kAdaptiveQuantization) ? 1 : 0, 0);
    av_dict_set_int(options, "gmc", (flags & XvidSettings::kGlobalMotion) ? 1 : 0, 0);
    // The sense is inverted: the record's flag selects H.263 quantization, the option selects MPEG
    // matrices. The default flags 0x10F contain 0x100 and so give 0.
    av_dict_set_int(options, "mpeg_quant", (flags & XvidSettings::kH263Quantization) ? 0 : 1, 0);
    av_dict_set_int(options, "me_quality", int(s->effectiveMotionEffort()), 0);
    return S_OK;
}

HRESULT XvidEncoder::ShowDialog(int32_t dialog, void* parentWidget) {
    switch (dialog) {
        case VfwCompressDialog_QueryConfig:
            return S_OK;
        case VfwCompressDialog_QueryAbout:
            return S_FALSE;
        case VfwCompressDialog_Config:
            break;
        default:
            return E_NOTIMPL;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return E_UNEXPECTED;
    std::vector<uint8_t> record = state();
    std::optional<XvidSettings> current = XvidSettings::parse(record);
    if (!current)
        return E_UNEXPECTED;
    // The pointer must have been a QWidget* when it became void*, because the cast back adjusts
    // nothing. Null gives a dialog without a parent.
    XvidConfigDialog box(*current, static_cast<QWidget*>(parentWidget));
    if (box.exec() != QDialog::Accepted)
        return S_FALSE;
    // The old record serves as the base so that its reserved bytes survive the edit. toRecord()
    // checks no ranges, hence the validation before the state is replaced.
    std::vector<uint8_t> changed = box.settings().toRecord(record);
    if (failed(validate(changed)))
        return E_UNEXPECTED;
    replaceState(std::move(changed));
    return S_OK;
}

FilterEntry XvidEncoder::registryEntry(const std::string& modulePath) {
    return componentEntry(
        {CLSID_VideoCompressorCategory, CLSID_XvidCompressor, "Xvid MPEG-4 Codec", "xvid",
         MERIT_DO_NOT_USE},
        registrationPin(false, MEDIATYPE_Video, {MEDIASUBTYPE_RGB24}),
        registrationPin(true, MEDIATYPE_Video, {MEDIASUBTYPE_XVID, MEDIASUBTYPE_DIVX}), modulePath,
        factoryOf(&XvidEncoder::create));
}

}  // namespace tessaly
