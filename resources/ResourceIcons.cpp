/*
 * Finds icons by number in a sorted table and draws them from SVG files through a custom
 * QIconEngine. A number leads to a table entry, the entry to a resource path, and the path to a
 * parsed picture that icons and renderResource() share through one locked cache. Pixmaps rendered
 * for icons go into QPixmapCache as well, keyed by path, size and fading. The Qt resources are
 * registered just before the first picture is parsed, so callers need no set-up call.
 */
#include "resources/ResourceIcons.h"

#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <array>
#include <memory>

#include "resources/SvgPicture.h"

// The compiled-in resources live in a static library: their registration must be pulled in
// explicitly.
static void initTessalyIcons() {
    // Q_INIT_RESOURCE declares an external function and does not work inside a namespace, which is
    // why this wrapper stands at global scope.
    Q_INIT_RESOURCE(tessaly_icons);
}

namespace tessaly {

namespace {

// Entries must stay in ascending order of number, because findIcon() searches by halving. An empty
// theme name makes themedResourceIcon() use our own drawing.
constexpr std::array kIcons = {
    IconEntry{icon::kApplication, "tessaly.svg", "tessaly"},
    IconEntry{icon::kIdlePreview, "idle-preview.svg", ""},
    IconEntry{icon::kAdd, "add.svg", "list-add"},
    IconEntry{icon::kRemove, "remove.svg", "list-remove"},
    IconEntry{icon::kMoveUp, "move-up.svg", "go-up"},
    IconEntry{icon::kMoveDown, "move-down.svg", "go-down"},
    IconEntry{icon::kStart, "start.svg", "media-playback-start"},
    IconEntry{icon::kStop, "stop.svg", "media-playback-stop"},
    IconEntry{icon::kPlay, "play-file.svg", "media-playback-start"},
    IconEntry{icon::kStateNotConverted, "state-new.svg", ""},
    IconEntry{icon::kStateCompleted, "state-done.svg", "emblem-default"},
    IconEntry{icon::kStateFailed, "state-failed.svg", "dialog-error"},
    IconEntry{icon::kSelectCompleted, "select-completed.svg", "edit-select-all"},
    IconEntry{icon::kMoveToBottom, "move-bottom.svg", "go-bottom"},
    IconEntry{icon::kMoveToTop, "move-top.svg", "go-top"},
    IconEntry{icon::kHelp, "help.svg", "help-contents"},
    IconEntry{icon::kPreferences, "preferences.svg", "preferences-system"},
    IconEntry{icon::kOpenFolder, "folder-open.svg", "folder-open"},
    IconEntry{icon::kSelectFolder, "folder-select.svg", "folder"},
    IconEntry{icon::kAudioProperties, "audio-settings.svg", "audio-card"},
    IconEntry{icon::kVideoProperties, "video-settings.svg", "video-display"},
    IconEntry{icon::kPause, "pause.svg", "media-playback-pause"},
    IconEntry{icon::kPlayerPlay, "player-play.svg", "media-playback-start"},
    IconEntry{icon::kPlayerStop, "player-stop.svg", "media-playback-stop"},
    IconEntry{icon::kPlayerPause, "player-pause.svg", "media-playback-pause"},
    IconEntry{icon::kPlayerEnd, "player-end.svg", "media-skip-forward"},
    IconEntry{icon::kPlayerStart, "player-start.svg", "media-skip-backward"},
    IconEntry{icon::kSoundOn, "sound-on.svg", "audio-volume-high"},
    IconEntry{icon::kSoundMuted, "sound-muted.svg", "audio-volume-muted"},
    IconEntry{icon::kMarkIn, "mark-in.svg", ""},
    IconEntry{icon::kMarkOut, "mark-out.svg", ""},
    IconEntry{icon::kFullScreen, "fullscreen.svg", "view-fullscreen"},
    IconEntry{icon::kNextFrame, "frame-next.svg", "media-seek-forward"},
    IconEntry{icon::kPreviousFrame, "frame-previous.svg", "media-seek-backward"},
};

// Compares each entry with the one before it. Using >= refuses equal numbers as well as falling
// ones, so an entry added in the wrong place stops the build instead of making lookups fail.
constexpr bool sortedAndUnique() {
    for (size_t i = 1; i < kIcons.size(); ++i)
        if (kIcons[i - 1].id >= kIcons[i].id)
            return false;
    return true;
}
static_assert(sortedAndUnique(), "the icon table must be sorted by number without repeats");

const IconEntry* findIcon(int id) {
    // lower_bound gives the first entry whose number is not below id, which need not be a match:
    // 164 lands on 166, and 300 on the end. Both give null.
    auto it = std::lower_bound(kIcons.begin(), kIcons.end(), id,
                               [](const IconEntry& e, int v) { return e.id < v; });
    return it == kIcons.end() || it->id != id ? nullptr : &*it;
}

// Parsed pictures, shared by every icon of the same file (parsed once per process).
std::shared_ptr<const SvgPicture> pictureFor(const QString& path) {
    // renderResource() may come from any thread, so the cache is locked. The lock is held through
    // parsing too, so a second thread asking for the same file waits for the result rather than
    // parsing it again.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const SvgPicture>> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.find(path);
    if (it != cache.end())
        return it.value();
    // A static initializer runs once, on the first cache miss, and must come before fromFile(),
    // which reads from the resources registered here.
    static const bool registered = (initTessalyIcons(), true);
    (void)registered;
    auto picture = std::make_shared<const SvgPicture>(SvgPicture::fromFile(path));
    // The picture is stored whether or not it is valid, so a file that failed to parse is not
    // tried again.
    cache.insert(path, picture);
    return picture;
}

// Opacity of a disabled icon: the same fading that icon buttons apply.
constexpr qreal kDisabledOpacity = 0.3;

// Draws one SVG file at whatever size is asked. Normal painting goes straight to the painter,
// while the disabled look is rendered to a pixmap first and then drawn.
class SvgIconEngine : public QIconEngine {
  public:
    // path_ must stay declared before picture_: members are initialized in declaration order, and
    // pictureFor() reads the path already moved into the member.
    explicit SvgIconEngine(QString path) : path_(std::move(path)), picture_(pictureFor(path_)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        if (mode != QIcon::Disabled) {
            picture_->paint(*painter, rect);
            return;
        }
        // The whole picture fades as one layer, so overlapping shapes do not show through.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The pixmap is made in device pixels and then marked with the ratio, so it stays sharp: a
        // 16x16 rect at ratio 2 renders 32x32 pixels and still covers 16x16.
        QPixmap faded = pixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state);
        faded.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, faded);
    }

    // The requested size is returned as it is, since the drawing scales and has no largest size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        if (size.isEmpty())
            return {};
        // Everything that changes the pixels must be in the key. Normal, Active and Selected look
        // alike and share the ending 0; Disabled gets 1.
        const QString key = QStringLiteral("tessaly-svg:%1:%2x%3:%4")
                                .arg(path_)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(mode == QIcon::Disabled ? 1 : 0);
        QPixmap pm;
        if (QPixmapCache::find(key, &pm))
            return pm;
        QImage image = picture_->render(size);
        if (mode == QIcon::Disabled) {
            // The finished image is drawn once at reduced opacity onto a transparent one. Setting
            // the opacity while drawing the shapes would fade each separately and let the lower
            // ones show through.
            QImage faded(size, QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(kDisabledOpacity);
            painter.drawImage(0, 0, image);
            // Painting ends before the image is assigned, so the copy can share the finished
            // pixels.
            painter.end();
            image = faded;
        }
        pm = QPixmap::fromImage(image);
        QPixmapCache::insert(key, pm);
        return pm;
    }

    QString key() const override { return QStringLiteral("tessaly-svg"); }
    // The copy finds its picture in the cache, so cloning does not parse the file again.
    QIconEngine* clone() const override { return new SvgIconEngine(path_); }
    bool isNull() override { return !picture_->isValid(); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        // Scalable; these are the sizes the windows ask for.
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

  private:
    QString path_;
    std::shared_ptr<const SvgPicture> picture_;
};

}  // namespace

std::span<const IconEntry> iconTable() {
    // The table is a constant with static storage, so the span stays valid for the whole run.
    return kIcons;
}

QString resourceIconPath(int id) {
    const IconEntry* e = findIcon(id);
    return e ? QStringLiteral(":/tessaly/icons/") + QLatin1String(e->file) : QString();
}

QIcon resourceIcon(int id) {
    const QString path = resourceIconPath(id);
    if (path.isEmpty())
        return {};
    // QIcon takes ownership of the engine and deletes it.
    return QIcon(new SvgIconEngine(path));
}

QIcon themedResourceIcon(int id) {
    const IconEntry* e = findIcon(id);
    if (!e)
        return {};
    if (*e->themeName == '\0')
        return resourceIcon(id);
    // The fallback is built on every call, even when the theme has the icon.
    return QIcon::fromTheme(QLatin1String(e->themeName), resourceIcon(id));
}

QImage renderResource(int id, QSize pixels) {
    const QString path = resourceIconPath(id);
    if (path.isEmpty() || pixels.isEmpty())
        return {};
    // Bypasses the engine and its pixmaps, because QPixmap belongs to the GUI thread while QImage
    // can be used on any.
    return pictureFor(path)->render(pixels);
}

}  // namespace tessaly
