/*
 * Builds the About window from the title string, the application icon, the version information and
 * a fixed notice text. The constructor without version information reads it from the running
 * executable and delegates to the other one, so the whole layout is made in one place.
 * versionText() and notices() are static and use no dialog state, so they give their texts without
 * a window.
 */
#include "mainwindow/AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "mainwindow/DialogUnits.h"
#include "platform/Paths.h"
#include "platform/VersionNote.h"
#include "resources/ResourceIcons.h"
#include "resources/StringTable.h"

namespace tessaly {

AboutDialog::AboutDialog(QWidget* parent)
    : AboutDialog(readVersionNote(executablePath()), parent) {}

AboutDialog::AboutDialog(const std::optional<VersionInfo>& version, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    const QString name = loadString(sid::kApplicationTitle);
    setWindowTitle(QStringLiteral("About %1").arg(name));
    // Sizes and margins below go through `du`, which is built from the dialog's font, rather than
    // being fixed pixel counts.
    DialogUnits du(font());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("AboutIcon"));
    // Both sides use the vertical unit, which keeps the icon square.
    const int iconSize = du.y(32);
    // Passing the device pixel ratio gets a pixmap with enough pixels for a high-density screen at
    // the same apparent size.
    icon->setPixmap(
        resourceIcon(icon::kApplication).pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("AboutName"));
    QFont big = font();
    // The heading is scaled from the dialog's own font: 10 points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);

    auto* versionLabel = new QLabel(versionText(version), this);
    versionLabel->setObjectName(QStringLiteral("AboutVersion"));
    // Lets the user select the version with the mouse and copy it.
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString copyright;
    // A missing note and a note without "LegalCopyright" both leave the text empty; the label is
    // then hidden and takes no room in the layout.
    if (version)
        copyright =
            QString::fromStdString(version->string("LegalCopyright").value_or(std::string()));
    auto* copyrightLabel = new QLabel(copyright, this);
    copyrightLabel->setVisible(!copyright.isEmpty());

    auto* noticeLabel = new QLabel(notices(), this);
    noticeLabel->setObjectName(QStringLiteral("AboutNotices"));
    noticeLabel->setWordWrap(true);
    // A wrapping label has no single natural width, so this minimum keeps the long notices from
    // being laid out as a narrow column.
    noticeLabel->setMinimumWidth(du.x(200));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    // The stretch takes up the free width and pushes the button to the right.
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* text = new QVBoxLayout;
    text->setSpacing(du.y(2));
    text->addWidget(title);
    text->addWidget(versionLabel);
    text->addWidget(copyrightLabel);
    text->addSpacing(du.y(6));
    text->addWidget(noticeLabel);
    auto* top = new QHBoxLayout;
    top->setSpacing(du.x(10));
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    // Constructed with `this`, the layout becomes the dialog's own; the nested layouts pass to it
    // when added.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.x(10), du.y(10), du.x(10), du.y(7));
    layout->addLayout(top);
    layout->addLayout(buttons);
    // The dialog keeps to the size its contents ask for, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString AboutDialog::versionText(const std::optional<VersionInfo>& version) {
    if (!version)
        return QStringLiteral("Version information unavailable");
    // An empty "FileVersion" is treated like a missing one and falls through to the numbers.
    if (auto text = version->string("FileVersion"); text && !text->empty())
        return QStringLiteral("Version %1").arg(QString::fromStdString(*text));
    return QStringLiteral("Version %1.%2.%3.%4")
        .arg(version->fileVersionMs >> 16)
        .arg(version->fileVersionMs & 0xFFFF)
        .arg(version->fileVersionLs >> 16)
        .arg(version->fileVersionLs & 0xFFFF);
}

QString AboutDialog::notices() {
    return QStringLiteral(
        "Tessaly writes AVI, DivX- and Xvid-compatible AVI, Matroska and Windows Media files.\n\n"
        "DivX is a trademark of DivX, LLC. Windows Media is a trademark of Microsoft Corporation "
        "in the United States and other countries. Xvid, x264, LAME and Matroska are the names of "
        "their open-source projects. All other trademarks are the property of their respective "
        "owners.\n\n"
        "Video and sound are read and written with the FFmpeg libraries; MPEG-4 video is encoded "
        "with Xvid, H.264 video with x264 and MP3 sound with LAME.");
}

}  // namespace tessaly
