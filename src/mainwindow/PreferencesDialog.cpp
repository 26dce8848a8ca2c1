/*
 * Builds the preferences window from fixed control numbers and positions in dialog units, fills it
 * from the settings and writes the values back on OK. Construction runs build() before load(),
 * because load() dereferences the control pointers that build() sets. accept() works on a copy of
 * the settings and checks the bitrates through bitrateProblem(), so the caller's settings change
 * in one assignment after the last check has passed. A new preference needs its control in build()
 * and a matching line in both load() and accept().
 */
#include "mainwindow/PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>

#include "mainwindow/DialogTemplate.h"
#include "mainwindow/ToolTips.h"
#include "model/ConverterSettings.h"
#include "resources/StringTable.h"

namespace tessaly {

namespace {

// The settings hold the position in this list, not the text, so reordering or inserting entries
// changes what an already stored value selects: 1 is "2 GB (Recommended)".
const QStringList kLegacySizes = {QStringLiteral("1 GB"), QStringLiteral("2 GB (Recommended)"),
                                  QStringLiteral("4 GB")};
// Stored by position as well (2 is "mod-4"), and shared by the width and height lists of all four
// groups.
const QStringList kConstraints = {QStringLiteral("mod-1"), QStringLiteral("mod-2"),
                                  QStringLiteral("mod-4"), QStringLiteral("mod-8"),
                                  QStringLiteral("mod-16")};

// Template layout, in dialog units: two columns of groups, OK and Cancel at the top right.
constexpr int kWidth = 476, kHeight = 326;
constexpr int kColumnWidth = 227;
// The right column starts at 7 + 227 + 7 = 241 and ends at 468, which leaves 8 of the 476 units as
// margin.
constexpr int kLeft = 7, kRight = kLeft + kColumnWidth + 7;
constexpr int kPitch = 26;      // one row of a group
constexpr int kFirstRow = 13;   // first row's top below the group's top
constexpr int kRowHeight = 14;  // a drop-down list's or an edit box's height

// Counts the pitch between rows but not after the last one, then adds that row's own height and 8
// units of bottom margin: four rows give 13 + 78 + 14 + 8 = 113.
int groupHeight(int rows) {
    return kFirstRow + (rows - 1) * kPitch + kRowHeight + 8;
}

// Places the rows of one group.
struct GroupRows {
    // Held by reference, so a GroupRows must not outlive the template it was made with.
    DialogTemplate& t;
    QGroupBox* box;
    int x, y;
    // Turns an offset inside the group into dialog coordinates: in the group at 7, 7, row 2 with
    // dx 112 lies at 119, 72.
    DluRect row(int i, int dx, int w) const {
        return {x + dx, y + kFirstRow + i * kPitch, w, kRowHeight};
    }
    // A label and a drop-down list on row i.
    QComboBox* dropDown(int i, const QString& text, int id, const QStringList& items) const {
        t.label(box, text, row(i, 8, 100));
        // 112 + 107 ends at 219, 8 units short of the group's right edge.
        return t.dropDown(box, id, items, row(i, 112, kColumnWidth - 120));
    }
    QCheckBox* check(int i, int column, const QString& text, int id) const {
        // Two boxes can share a row: column 0 covers 8 to 113, and any other column value starts
        // at 116.
        return t.check(box, id, text, row(i, column == 0 ? 8 : 116, 105));
    }
    // "Maximum Bitrate", the box and, when asked, "kbps" after it.
    QLineEdit* bitrate(int i, int id, bool kbps) const {
        t.label(box, QStringLiteral("Maximum Bitrate"), row(i, 8, 100));
        QLineEdit* e = t.edit(box, id, row(i, 112, 60));
        if (kbps)
            t.label(box, QStringLiteral("kbps"), row(i, 176, 30));
        return e;
    }
};

}  // namespace

PreferencesDialog::PreferencesDialog(ConverterSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("PreferencesDialog"));
    build();
    load();
    ToolTips::enable(this);
}

void PreferencesDialog::build() {
    DialogTemplate t(this, QStringLiteral("Preferences"), kWidth, kHeight);
    t.okButton({kWidth - 7 - 50 - 4 - 50, 7, 50, 14});
    t.cancelButton({kWidth - 7 - 50, 7, 50, 14});

    // Controls are made in the order of the table they edit, which is also the tab order.
    const int generalTop = 7;
    QGroupBox* general =
        t.group(QStringLiteral("General"), {kLeft, generalTop, kColumnWidth, groupHeight(4)});
    GroupRows g{t, general, kLeft, generalTop};
    aviLegacySize_ = g.dropDown(0, QStringLiteral("Maximum Legacy AVI Size"), 1077, kLegacySizes);
    widthConstraint_ = g.dropDown(1, QStringLiteral("Width Constraint"), 1095, kConstraints);
    heightConstraint_ = g.dropDown(2, QStringLiteral("Height Constraint"), 1096, kConstraints);
    // Placed through the template directly, since GroupRows::check() would limit the box to 105
    // units.
    internalPlayer_ =
        t.check(general, 1114, QStringLiteral("Use Internal Media Player"), g.row(3, 8, 200));

    // Each top follows from the group above: 7 + 113 + 7 = 127. Seven rows take 191 units, so this
    // group ends at 318 of 326; one more row in this column needs a larger kHeight.
    const int xvidTop = generalTop + groupHeight(4) + 7;
    // The doubled ampersand shows as one; a single ampersand in a group box title would mark a
    // shortcut key.
    QGroupBox* xvid = t.group(QStringLiteral("DIVX-AVI && XVID-AVI"),
                              {kLeft, xvidTop, kColumnWidth, groupHeight(7)});
    GroupRows x{t, xvid, kLeft, xvidTop};
    xvidLegacySize_ = x.dropDown(0, QStringLiteral("Maximum Legacy AVI Size"), 1079, kLegacySizes);
    xvidForceLegacy_ = t.check(xvid, 1084, QStringLiteral("Force Legacy AVI"), x.row(1, 8, 200));
    xvidMaxBitrate_ = x.bitrate(2, 1080, true);
    xvidAac_ = x.check(3, 0, QStringLiteral("AAC Audio Passthrough"), 1069);
    xvidDts_ = x.check(3, 1, QStringLiteral("DTS Audio Passthrough"), 1071);
    xvidAc3_ = x.check(4, 0, QStringLiteral("AC3 Audio Passthrough"), 1070);
    xvidMp3_ = x.check(4, 1, QStringLiteral("MP3 Audio Passthrough"), 1072);
    xvidWidth_ = x.dropDown(5, QStringLiteral("Width Constraint"), 1097, kConstraints);
    xvidHeight_ = x.dropDown(6, QStringLiteral("Height Constraint"), 1098, kConstraints);

    // Starts below the buttons: top margin 7, button height 14 and a gap of 7 give 28.
    const int x264Top = 7 + 14 + 7;
    QGroupBox* x264 =
        t.group(QStringLiteral("X264-MKV"), {kRight, x264Top, kColumnWidth, groupHeight(5)});
    GroupRows h{t, x264, kRight, x264Top};
    x264MaxBitrate_ = h.bitrate(0, 1055, true);
    x264Aac_ = h.check(1, 0, QStringLiteral("AAC Audio Passthrough"), 1073);
    x264Dts_ = h.check(1, 1, QStringLiteral("DTS Audio Passthrough"), 1075);
    x264Ac3_ = h.check(2, 0, QStringLiteral("AC3 Audio Passthrough"), 1074);
    x264Mp3_ = h.check(2, 1, QStringLiteral("MP3 Audio Passthrough"), 1078);
    x264Width_ = h.dropDown(3, QStringLiteral("Width Constraint"), 1100, kConstraints);
    x264Height_ = h.dropDown(4, QStringLiteral("Height Constraint"), 1102, kConstraints);

    const int wmvTop = x264Top + groupHeight(5) + 7;
    QGroupBox* wmv = t.group(QStringLiteral("WMV"), {kRight, wmvTop, kColumnWidth, groupHeight(3)});
    GroupRows w{t, wmv, kRight, wmvTop};
    wmvMaxBitrate_ = w.bitrate(0, 1056, false);
    wmvWidth_ = w.dropDown(1, QStringLiteral("Width Constraint"), 1103, kConstraints);
    wmvHeight_ = w.dropDown(2, QStringLiteral("Height Constraint"), 1105, kConstraints);
}

// Bitrates are shown as stored, without a bounds check: a stored X264 value of 25000 appears in
// its box and is refused only when OK is pressed.
void PreferencesDialog::load() {
    const ConverterSettings& s = settings_;
    selectStoredIndex(aviLegacySize_, s.aviLegacySize);
    selectStoredIndex(widthConstraint_, s.widthConstraint);
    selectStoredIndex(heightConstraint_, s.heightConstraint);
    internalPlayer_->setChecked(s.internalPlayer);
    selectStoredIndex(xvidLegacySize_, s.xvidLegacySize);
    xvidForceLegacy_->setChecked(s.xvidForceLegacy);
    xvidMaxBitrate_->setText(QString::number(s.xvidMaxBitrate));
    xvidAac_->setChecked(s.xvidAacPassthrough);
    xvidDts_->setChecked(s.xvidDtsPassthrough);
    xvidAc3_->setChecked(s.xvidAc3Passthrough);
    xvidMp3_->setChecked(s.xvidMp3Passthrough);
    selectStoredIndex(xvidWidth_, s.xvidWidthConstraint);
    selectStoredIndex(xvidHeight_, s.xvidHeightConstraint);
    x264MaxBitrate_->setText(QString::number(s.x264MaxBitrate));
    x264Aac_->setChecked(s.x264AacPassthrough);
    x264Dts_->setChecked(s.x264DtsPassthrough);
    x264Ac3_->setChecked(s.x264Ac3Passthrough);
    x264Mp3_->setChecked(s.x264Mp3Passthrough);
    selectStoredIndex(x264Width_, s.x264WidthConstraint);
    selectStoredIndex(x264Height_, s.x264HeightConstraint);
    wmvMaxBitrate_->setText(QString::number(s.wmvMaxBitrate));
    selectStoredIndex(wmvWidth_, s.wmvWidthConstraint);
    selectStoredIndex(wmvHeight_, s.wmvHeightConstraint);
}

// Tests in two stages so that the message fits the mistake. With max 10000, "800" passes with or
// without blanks around it, "12a" is reported as not being a number, and "10001" as out of range.
std::optional<QString> PreferencesDialog::bitrateProblem(const QString& text, uint32_t max) {
    QStringView digits = QStringView(text);
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!digits.isEmpty() && blank(digits.front()))
        digits = digits.mid(1);
    while (!digits.isEmpty() && blank(digits.back()))
        digits.chop(1);
    // Starts as false for empty text; the loop has nothing to test then and would leave a box
    // without digits counted as valid.
    bool allDigits = !digits.isEmpty();
    for (QChar c : digits)
        allDigits = allDigits && c >= u'0' && c <= u'9';
    if (!allDigits)
        return loadString(sid::kParseUnsigned);
    // With nothing but digits left, the conversion fails only on a number beyond 64 bits, which
    // gets the same range message as a value above max.
    bool fits = false;
    const qulonglong value = digits.toULongLong(&fits);
    if (!fits || value > max)
        return loadString(sid::kParseIntRange).arg(0).arg(max);
    return std::nullopt;
}

// When several bitrates are wrong, the order of the checks decides which is reported: X264, then
// XVID, then WMV. An early return skips the base class accept(), so the dialog stays open and the
// copy is dropped.
void PreferencesDialog::accept() {
    // Starting from the current settings keeps the value of any field that this dialog does not
    // edit.
    ConverterSettings s = settings_;
    // Read back in the dialog's fixed order; the first invalid box stops everything.
    auto bitrate = [this](QLineEdit* box, uint32_t max, uint32_t& out) {
        if (auto problem = bitrateProblem(box->text(), max)) {
            QMessageBox::warning(this, loadString(sid::kApplicationTitle), *problem);
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
            return false;
        }
        // The check has bounded the value by max, so the cast to 32 bits loses nothing, and
        // trimmed() has only spaces and tabs to remove.
        out = uint32_t(box->text().trimmed().toULongLong());
        return true;
    };
    s.aviLegacySize = storedIndex(aviLegacySize_);
    s.x264AacPassthrough = x264Aac_->isChecked();
    s.x264Ac3Passthrough = x264Ac3_->isChecked();
    s.x264DtsPassthrough = x264Dts_->isChecked();
    if (!bitrate(x264MaxBitrate_, kX264MaxBitrate, s.x264MaxBitrate))
        return;
    s.x264Mp3Passthrough = x264Mp3_->isChecked();
    s.xvidAacPassthrough = xvidAac_->isChecked();
    s.xvidAc3Passthrough = xvidAc3_->isChecked();
    s.xvidForceLegacy = xvidForceLegacy_->isChecked();
    s.xvidDtsPassthrough = xvidDts_->isChecked();
    s.xvidLegacySize = storedIndex(xvidLegacySize_);
    if (!bitrate(xvidMaxBitrate_, kXvidMaxBitrate, s.xvidMaxBitrate))
        return;
    s.xvidMp3Passthrough = xvidMp3_->isChecked();
    s.heightConstraint = storedIndex(heightConstraint_);
    s.widthConstraint = storedIndex(widthConstraint_);
    s.x264HeightConstraint = storedIndex(x264Height_);
    s.x264WidthConstraint = storedIndex(x264Width_);
    s.xvidHeightConstraint = storedIndex(xvidHeight_);
    s.xvidWidthConstraint = storedIndex(xvidWidth_);
    if (!bitrate(wmvMaxBitrate_, kWmvMaxBitrate, s.wmvMaxBitrate))
        return;
    s.wmvHeightConstraint = storedIndex(wmvHeight_);
    s.wmvWidthConstraint = storedIndex(wmvWidth_);
    s.internalPlayer = internalPlayer_->isChecked();
    // The one place where the caller's settings change; any check that can still refuse the input
    // has to come before it.
    settings_ = s;
    QDialog::accept();
}

}  // namespace tessaly
