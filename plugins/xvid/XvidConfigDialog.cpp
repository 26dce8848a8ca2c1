/*
 * Edits Xvid encoder settings in a form and hands back the result as a new value. The constructor
 * fills the widgets from the given settings and keeps a copy in initial_; settings() starts from
 * that copy and overwrites what the form shows, so the caller's object is not changed. The rate
 * control choice decides whether the bitrate or the quantizer can be edited.
 */
#include "xvid/XvidConfigDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tessaly {

namespace {
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}
}  // namespace

XvidConfigDialog::XvidConfigDialog(const XvidSettings& settings, QWidget* parent)
    : QDialog(parent), initial_(settings) {
    setWindowTitle(tr("Xvid MPEG-4 Codec"));
    rateControl_ = named(new QComboBox(this), "rateControl");
    rateControl_->addItem(tr("Average bitrate (one pass)"));
    rateControl_->addItem(tr("Constant quantizer"));
    // Item positions double as the enum's values here and in settings(), so the order of the
    // addItem() calls must follow RateControl.
    rateControl_->setCurrentIndex(int(settings.rateControl));
    bitrate_ = named(new QSpinBox(this), "bitrate");
    bitrate_->setRange(1, 100000);
    bitrate_->setSuffix(tr(" kbit/s"));
    // Clamped while still unsigned: 0 becomes 1 and 4000000000 becomes 100000, where a plain cast
    // to int would turn negative. The range is set before the value, since a new spin box stops at
    // 99.
    bitrate_->setValue(
        int(std::max<uint32_t>(1, std::min<uint32_t>(settings.bitrateKbps, 100000))));
    quantizer_ = named(new QSpinBox(this), "quantizer");
    quantizer_->setRange(1, 31);
    quantizer_->setValue(int(settings.effectiveQuantizer()));
    profile_ = named(new QComboBox(this), "profile");
    profile_->addItem(tr("Xvid (Advanced Simple)"));
    profile_->addItem(tr("DivX compatible"));
    profile_->setCurrentIndex(int(settings.profile));
    bFrames_ = named(new QSpinBox(this), "bFrames");
    bFrames_->setRange(0, 4);
    // The box limits the value to its range, so 6 B-frames would show as 4 and come back as 4.
    bFrames_->setValue(int(settings.bFrames));
    keyInterval_ = named(new QSpinBox(this), "keyInterval");
    keyInterval_->setRange(1, 100000);
    keyInterval_->setSuffix(tr(" frames"));
    keyInterval_->setValue(int(settings.effectiveKeyInterval()));
    trellis_ = named(new QCheckBox(tr("Trellis quantization"), this), "trellis");
    trellis_->setChecked(settings.flags & XvidSettings::kTrellis);
    adaptiveQuantization_ =
        named(new QCheckBox(tr("Adaptive quantization"), this), "adaptiveQuantization");
    adaptiveQuantization_->setChecked(settings.flags & XvidSettings::kAdaptiveQuantization);
    closedGop_ = named(new QCheckBox(tr("Closed GOPs"), this), "closedGop");
    closedGop_->setChecked(settings.flags & XvidSettings::kClosedGop);

    auto* form = new QFormLayout;
    form->addRow(tr("Rate control:"), rateControl_);
    form->addRow(tr("Bitrate:"), bitrate_);
    form->addRow(tr("Quantizer:"), quantizer_);
    form->addRow(tr("Profile:"), profile_);
    form->addRow(tr("B-frames:"), bFrames_);
    form->addRow(tr("Key frame at least every:"), keyInterval_);
    form->addRow(trellis_);
    form->addRow(adaptiveQuantization_);
    form->addRow(closedGop_);
    auto* buttons = named(
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Connected after the index was set, so the starting choice does not reach this handler and
    // updateEnabled() is called once by hand.
    connect(rateControl_, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
    updateEnabled();
}

// A disabled box keeps its number and settings() still reads it, so switching modes back and forth
// loses nothing.
void XvidConfigDialog::updateEnabled() {
    bool average = rateControl_->currentIndex() == 0;
    bitrate_->setEnabled(average);
    quantizer_->setEnabled(!average);
}

XvidSettings XvidConfigDialog::settings() const {
    XvidSettings s = initial_;
    s.rateControl = XvidSettings::RateControl(rateControl_->currentIndex());
    s.bitrateKbps = uint32_t(bitrate_->value());
    s.quantizer = uint32_t(quantizer_->value());
    s.profile = XvidSettings::Profile(profile_->currentIndex());
    s.bFrames = uint32_t(bFrames_->value());
    s.keyInterval = uint32_t(keyInterval_->value());
    // Changes one flag and leaves the others, so bits without a check box keep their value from
    // initial_.
    auto setFlag = [&s](uint32_t flag, bool on) {
        s.flags = on ? s.flags | flag : s.flags & ~flag;
    };
    setFlag(XvidSettings::kTrellis, trellis_->isChecked());
    setFlag(XvidSettings::kAdaptiveQuantization, adaptiveQuantization_->isChecked());
    setFlag(XvidSettings::kClosedGop, closedGop_->isChecked());
    return s;
}

}  // namespace tessaly
