// The Xvid compressor's configuration dialog, driven through IAMVfwCompressDialogs ShowDialog as
// the program's "Properties..." button does: accepting writes the edited fields into the state
// record (keeping the rest), cancelling leaves it alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "mediakit/ComponentInterfaces.h"
#include "platform/ByteOrder.h"
#include "xvid/XvidConfigDialog.h"
#include "xvid/XvidEncoder.h"

namespace tessaly::test {
namespace {

// Runs `edit` on the dialog once it is shown, then presses `button`.
void whenDialogShows(std::function<void(QDialog*)> edit, QDialogButtonBox::StandardButton button) {
    // ShowDialog blocks in a modal event loop, so the work is queued beforehand and runs once that
    // loop spins. Both arguments are captured by value, because this function has returned by
    // then.
    QTimer::singleShot(0, [edit, button] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        edit(dialog);
        // Children are found by object name, so these names are part of what the dialog must keep.
        auto* box = dialog->findChild<QDialogButtonBox*>("buttons");
        ASSERT_TRUE(box);
        box->button(button)->click();
    });
}

std::vector<uint8_t> stateOf(IAMVfwCompressDialogs* d) {
    // The state record is 3532 bytes long; GetState gets the buffer's size and must succeed with
    // it.
    std::vector<uint8_t> r(3532);
    int32_t size = 3532;
    EXPECT_EQ(d->GetState(r.data(), &size), S_OK);
    return r;
}

TEST(XvidDialog, AcceptWritesTheEditedFieldsIntoTheRecord) {
    RefPtr<IBaseFilter> f = XvidEncoder::create();
    RefPtr<IAMVfwCompressDialogs> d = query<IAMVfwCompressDialogs>(f);
    ASSERT_TRUE(d);
    std::vector<uint8_t> before = stateOf(d.get());
    // A marker value at an offset that no widget edits; it must come through the dialog unchanged.
    storeLe32(&before[3488], 5);  // a field the dialog does not show
    ASSERT_EQ(d->SetState(before.data(), 3532), S_OK);

    // Has to be called before ShowDialog, which returns only when the dialog closes.
    whenDialogShows(
        [](QDialog* dialog) {
            dialog->findChild<QSpinBox*>("bitrate")->setValue(2500);
            dialog->findChild<QComboBox*>("profile")->setCurrentIndex(1);
            dialog->findChild<QSpinBox*>("bFrames")->setValue(1);
        },
        QDialogButtonBox::Ok);
    EXPECT_EQ(d->ShowDialog(VfwCompressDialog_Config, nullptr), S_OK);
    std::vector<uint8_t> after = stateOf(d.get());
    // The three edited values sit at offsets 4 (bitrate), 3472 (profile) and 3480 (B-frames) as
    // little-endian 32-bit numbers.
    EXPECT_EQ(loadLe32(&after[4]), 2500u);
    EXPECT_EQ(loadLe32(&after[3472]), 1u);
    EXPECT_EQ(loadLe32(&after[3480]), 1u);
    EXPECT_EQ(loadLe32(&after[3488]), 5u);
    // Not edited either: the value the fresh encoder reported.
    EXPECT_EQ(loadLe32(&after[8]), 570000u);
}

TEST(XvidDialog, CancelLeavesTheRecord) {
    RefPtr<IBaseFilter> f = XvidEncoder::create();
    RefPtr<IAMVfwCompressDialogs> d = query<IAMVfwCompressDialogs>(f);
    std::vector<uint8_t> before = stateOf(d.get());
    whenDialogShows([](QDialog* dialog) { dialog->findChild<QSpinBox*>("bitrate")->setValue(99); },
                    QDialogButtonBox::Cancel);
    // Cancelling is reported as S_FALSE, not as an error, and the whole record is compared, so
    // even one changed byte fails.
    EXPECT_EQ(d->ShowDialog(VfwCompressDialog_Config, nullptr), S_FALSE);
    EXPECT_EQ(stateOf(d.get()), before);
}

TEST(XvidDialog, QuantizerFieldFollowsTheRateControl) {
    // The dialog is built directly and never shown. With default settings the quantizer is
    // disabled; index 1 of the rate control selects ConstantQuantizer and enables it.
    XvidSettings s;
    XvidConfigDialog dialog(s);
    auto* rate = dialog.findChild<QComboBox*>("rateControl");
    auto* quantizer = dialog.findChild<QSpinBox*>("quantizer");
    EXPECT_FALSE(quantizer->isEnabled());
    rate->setCurrentIndex(1);
    EXPECT_TRUE(quantizer->isEnabled());
    quantizer->setValue(6);
    XvidSettings out = dialog.settings();
    EXPECT_EQ(out.rateControl, XvidSettings::RateControl::ConstantQuantizer);
    EXPECT_EQ(out.quantizer, 6u);
}

}  // namespace
}  // namespace tessaly::test

int main(int argc, char** argv) {
    // Widgets need a QApplication before the first one is made, hence a main of its own here.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
