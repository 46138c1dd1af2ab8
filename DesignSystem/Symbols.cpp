#include "DesignSystem/Symbols.h"

#include "Extensions/Diagnostics.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>

#include <array>

// The resources of a static library must be registered by name (outside any namespace).
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace vessa::Symbols {

namespace {

// theme is either an icon theme name or, when it starts with a colon, a resource path to one of
// our SVGs. fallback is used when that source cannot be found. The strings must be Latin-1, as
// they are read back with QLatin1String and fromLatin1.
struct Row {
    const char* symbol;
    const char* theme;
    QStyle::StandardPixmap fallback;
};

// The first row with a matching symbol wins, so a symbol belongs here once. Several symbols may
// share one icon, as folder and folder.fill do. A new theme name must end in -symbolic to be
// tinted; see isSymbolicRow.
constexpr Row kRows[] = {
    {"chevron.right", "go-next-symbolic", QStyle::SP_ArrowRight},
    {"chevron.left", "go-previous-symbolic", QStyle::SP_ArrowLeft},
    {"chevron.down", "go-down-symbolic", QStyle::SP_ArrowDown},
    {"chevron.up", "go-up-symbolic", QStyle::SP_ArrowUp},
    {"sidebar.right", "sidebar-show-right-symbolic", QStyle::SP_FileDialogDetailedView},
    {"sidebar.left", "sidebar-show-symbolic", QStyle::SP_FileDialogListView},
    {"magnifyingglass", "system-search-symbolic", QStyle::SP_FileDialogContentsView},
    {"xmark.circle.fill", "edit-clear-symbolic", QStyle::SP_LineEditClearButton},
    {"xmark", "window-close-symbolic", QStyle::SP_DialogCloseButton},
    {"play.fill", "media-playback-start-symbolic", QStyle::SP_MediaPlay},
    {"pause.fill", "media-playback-pause-symbolic", QStyle::SP_MediaPause},
    {"stop.fill", "media-playback-stop-symbolic", QStyle::SP_MediaStop},
    {"repeat", "media-playlist-repeat-symbolic", QStyle::SP_BrowserReload},
    {"folder", "folder-symbolic", QStyle::SP_DirIcon},
    {"folder.fill", "folder-symbolic", QStyle::SP_DirIcon},
    {"plus", "list-add-symbolic", QStyle::SP_FileDialogNewFolder},
    {"minus", "list-remove-symbolic", QStyle::SP_TrashIcon},
    {"trash", "user-trash-symbolic", QStyle::SP_TrashIcon},
    {"star", "non-starred-symbolic", QStyle::SP_DialogNoButton},
    {"star.fill", "starred-symbolic", QStyle::SP_DialogYesButton},
    {"tag", ":/symbols/tag.svg", QStyle::SP_FileDialogInfoView}, // Adwaita has no tag
    {"gearshape", "emblem-system-symbolic", QStyle::SP_ComputerIcon},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic", QStyle::SP_MessageBoxWarning},
    {"info.circle", "dialog-information-symbolic", QStyle::SP_MessageBoxInformation},
    {"music.note", "audio-x-generic-symbolic", QStyle::SP_MediaVolume},
    {"waveform", ":/symbols/waveform.svg", QStyle::SP_MediaVolume}, // Adwaita's audio icon is a note
    {"arrow.clockwise", "view-refresh-symbolic", QStyle::SP_BrowserReload},
    {"square.and.arrow.up", "document-send-symbolic", QStyle::SP_ArrowUp},
    {"doc.on.doc", "edit-copy-symbolic", QStyle::SP_FileIcon},
    {"clock", "document-open-recent-symbolic", QStyle::SP_FileDialogDetailedView},
    // The search bar: target commands, filters and the completion menu.
    {"sparkles", "star-new-symbolic", QStyle::SP_DialogApplyButton},
    {"waveform.path.ecg", "audio-volume-high-symbolic", QStyle::SP_MediaVolume},
    {"music.quarternote.3", "emblem-music-symbolic", QStyle::SP_MediaVolume},
    // The file list's type badge and similar-audio entry.
    {"questionmark", ":/symbols/questionmark.svg", QStyle::SP_MessageBoxQuestion}, // the theme's reads as a missing glyph
    {"waveform.and.magnifyingglass", "edit-find-replace-symbolic", QStyle::SP_FileDialogContentsView},
    {"tag.fill", ":/symbols/tag.svg", QStyle::SP_FileDialogInfoView},
    {"text.document", "text-x-generic-symbolic", QStyle::SP_FileIcon},
    {"text.bubble", "chat-message-new-symbolic", QStyle::SP_MessageBoxInformation},
    {"person.fill", "avatar-default-symbolic", QStyle::SP_DirHomeIcon},
    {"music.pages", "media-optical-symbolic", QStyle::SP_DriveCDIcon},
    {"rectangle.3.group", "view-grid-symbolic", QStyle::SP_FileDialogListView},
    {"guitars", "folder-music-symbolic", QStyle::SP_MediaVolume},
    {"folder.badge.gearshape", "folder-saved-search-symbolic", QStyle::SP_DirIcon},
    {"text.page", "x-office-document-symbolic", QStyle::SP_FileIcon},
    {"person.crop.square", "avatar-default-symbolic", QStyle::SP_DirHomeIcon},
    {"archivebox.fill", "package-x-generic-symbolic", QStyle::SP_DriveHDIcon},
    {"folder.badge.person.crop", "folder-templates-symbolic", QStyle::SP_DirIcon},
    {"building.2.fill", "view-app-grid-symbolic", QStyle::SP_ComputerIcon},
    {"info.square.fill", "dialog-information-symbolic", QStyle::SP_MessageBoxInformation},
    {"info.square", "dialog-information-symbolic", QStyle::SP_MessageBoxInformation},
    {"pencil", "document-edit-symbolic", QStyle::SP_FileDialogDetailedView},
    {"wand.and.stars", "tools-check-spelling-symbolic", QStyle::SP_DialogApplyButton},
    {"timer", "alarm-symbolic", QStyle::SP_BrowserReload},
    {"document", "x-office-document-symbolic", QStyle::SP_FileIcon},
    {"document.fill", "emblem-documents-symbolic", QStyle::SP_FileIcon},
    {"memorychip", "drive-harddisk-solidstate-symbolic", QStyle::SP_DriveHDIcon},
    {"speaker.wave.2", "audio-speakers-symbolic", QStyle::SP_MediaVolume},
    {"speaker.wave.2.fill", "audio-volume-high-symbolic", QStyle::SP_MediaVolume},
    {"checkmark", "object-select-symbolic", QStyle::SP_DialogApplyButton},
    {"clock.arrow.circlepath", "document-open-recent-symbolic", QStyle::SP_BrowserReload},
    {"square.grid.2x2", "view-grid-symbolic", QStyle::SP_FileDialogListView},
    {"questionmark.circle", "dialog-question-symbolic", QStyle::SP_MessageBoxQuestion},
    {"tag.slash", ":/symbols/tag.svg", QStyle::SP_FileDialogInfoView},
    {"questionmark.folder", "folder-symbolic", QStyle::SP_DirIcon},
    {"triangle.fill", "pan-end-symbolic", QStyle::SP_ArrowRight},
    {"folder.badge.plus", "folder-new-symbolic", QStyle::SP_FileDialogNewFolder},
    {"folder.badge.questionmark", "folder-open-symbolic", QStyle::SP_DirOpenIcon},
    {"pencil.line", "document-edit-symbolic", QStyle::SP_FileDialogDetailedView},
    {"star.slash", "non-starred-symbolic", QStyle::SP_DialogNoButton},
    {"square.and.arrow.down", "document-save-symbolic", QStyle::SP_DialogSaveButton},
    {"doc.badge.gearshape", "document-properties-symbolic", QStyle::SP_FileDialogInfoView},
    // Settings and external editors.
    {"app", "application-x-executable-symbolic", QStyle::SP_FileIcon},
    {"minus.circle.fill", "list-remove-symbolic", QStyle::SP_DialogCancelButton},
    {"link", "insert-link-symbolic", QStyle::SP_FileLinkIcon},
    {"hammer", "applications-engineering-symbolic", QStyle::SP_ComputerIcon},
    {"externaldrive.badge.timemachine", "drive-harddisk-symbolic", QStyle::SP_DriveHDIcon},
    {"book", "accessories-dictionary-symbolic", QStyle::SP_FileDialogInfoView},
    {"envelope", "mail-unread-symbolic", QStyle::SP_MessageBoxInformation},
    {"hand.raised", "security-high-symbolic", QStyle::SP_MessageBoxWarning},
    {"doc.text", "text-x-generic-symbolic", QStyle::SP_FileIcon},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic", QStyle::SP_BrowserReload},
    {"arrow.up.right", "go-next-symbolic", QStyle::SP_ArrowRight},
    // The preview pane's transport bar and menus.
    {"backward.end.fill", "media-skip-backward-symbolic", QStyle::SP_MediaSkipBackward},
    {"speaker.slash.fill", "audio-volume-muted-symbolic", QStyle::SP_MediaVolumeMuted},
    {"speaker.wave.1.fill", "audio-volume-low-symbolic", QStyle::SP_MediaVolume},
    {"arrow.right.to.line", "go-last-symbolic", QStyle::SP_ArrowRight},
    {"chart.bar.fill", "view-grid-symbolic", QStyle::SP_FileDialogDetailedView},
    {"powerplug", "application-x-addon-symbolic", QStyle::SP_DriveNetIcon},
    {"gauge.with.needle", "power-profile-performance-symbolic", QStyle::SP_MediaSeekForward},
    {"tuningfork", "audio-x-generic-symbolic", QStyle::SP_MediaVolume},
    {"arrow.counterclockwise", "edit-undo-symbolic", QStyle::SP_ArrowBack},
    {"slider.horizontal.3", "emblem-system-symbolic", QStyle::SP_FileDialogDetailedView},
    // The tag page.
    {"arrow.up.arrow.down", "view-sort-ascending-symbolic", QStyle::SP_ArrowDown},
    // The welcome pages.
    {"arrow.down.doc", ":/symbols/arrow.down.doc.svg", QStyle::SP_DialogSaveButton}, // Adwaita has none
    {"checkmark.circle.fill", "emblem-ok-symbolic", QStyle::SP_DialogApplyButton},
};

// The match is exact and case-sensitive. The pointer goes into the constant table, so callers may
// keep it; null means the symbol is not listed.
const Row* find(const QString& symbol) {
    for (const Row& row : kRows)
        if (symbol == QLatin1String(row.symbol)) return &row;
    return nullptr;
}

// Runs its body once, for the first icon made. It has to come before the theme is asked for an
// icon, because the bundled resources and the added search paths are not registered until then.
void ensureTheme() {
    static const bool once = [] {
        initSymbolResources();
        // Offscreen and bare X sessions report no theme and search no system folder; ours are
        // Adwaita's (scripts/setup-deps), in the XDG data folders.
        QStringList paths = QIcon::themeSearchPaths();
        // Folders are appended after the existing ones, so those keep their precedence, and only
        // when absent, so none is added twice.
        for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            if (!paths.contains(dir + QStringLiteral("/icons"))) paths.append(dir + QStringLiteral("/icons"));
        if (!paths.contains(QStringLiteral("/usr/share/icons"))) paths.append(QStringLiteral("/usr/share/icons"));
        QIcon::setThemeSearchPaths(paths);
        // A theme chosen by the desktop is kept; Adwaita takes over only from hicolor or from no
        // theme, and otherwise serves as the fallback set below.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)once;
}

// Tells by the name alone whether the icon is to be tinted: ":/symbols/tag.svg" and
// "folder-symbolic" are, while a plain "folder" would keep its own colours.
bool isSymbolicRow(const Row& row) {
    const QLatin1String theme(row.theme);
    return theme.startsWith(QLatin1Char(':')) || theme.endsWith(QLatin1String("-symbolic"));
}

bool onGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// A widget may have a palette of its own, so icons painted on one take their colour from it. The
// device type makes the cast valid; other devices, such as a pixmap, and a null device get the
// application's palette.
QPalette paletteOf(const QPaintDevice* device) {
    if (device && device->devType() == QInternal::Widget) return static_cast<const QWidget*>(device)->palette();
    return QGuiApplication::palette();
}

// Draws the theme's (or our) shape in the palette's colour for the mode. The tinted pixmaps are
// kept in the pixmap cache by symbol, size, colour and state, so a repaint costs a lookup; the
// cache is the GUI thread's, so another thread just tints without it.
class SymbolicEngine final : public QIconEngine {
public:
    SymbolicEngine(QIcon shape, QString symbol) : shape_(std::move(shape)), symbol_(std::move(symbol)) {}

    // The shape is asked for its Normal mode here and below, since the mode is expressed by the
    // tint colour and not by the shape.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State state) override {
        return shape_.actualSize(size, QIcon::Normal, state);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State state) override {
        return shape_.availableSizes(QIcon::Normal, state);
    }
    // No target widget is known here, so the colour comes from the application's palette; paint
    // and LabelSymbol use the widget's own instead.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return render(size, tintColor(QGuiApplication::palette(), mode), state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
        // Works in device pixels: a 16x16 rect at ratio 2 renders up to 32x32, which the ratio set
        // below shows at 16x16 again. Without that ratio the picture would cover twice the width
        // and height.
        const QSize pixels = actualSize(rect.size(), mode, state) * ratio;
        QPixmap drawn = render(pixels, tintColor(paletteOf(device), mode), state);
        if (drawn.isNull()) return;
        // Setting the ratio detaches this copy, so the cached pixmap it came from keeps its own.
        drawn.setDevicePixelRatio(ratio);
        const QSizeF shown = drawn.deviceIndependentSize();
        const QPointF centre = QRectF(rect).center();
        painter->drawPixmap(QPointF(centre.x() - shown.width() / 2, centre.y() - shown.height() / 2), drawn);
    }
    QString key() const override { return QStringLiteral("vessa.symbolic"); }
    QIconEngine* clone() const override { return new SymbolicEngine(shape_, symbol_); }
    QString iconName() override { return symbol_; }
    bool isNull() override { return shape_.isNull(); }

private:
    QPixmap render(const QSize& size, const QColor& color, QIcon::State state) const {
        if (size.isEmpty()) return {};
        const bool cached = onGuiThread();
        // The key needs no mode, as the colour already reflects it. A 32x32 tag in opaque black
        // has the key vessa.symbol/tag/32x32/ff000000/ followed by the state's number. Alpha is
        // part of the colour, so a translucent tint gets an entry of its own.
        const QString key = QStringLiteral("vessa.symbol/%1/%2x%3/%4/%5")
                                .arg(symbol_)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                                .arg(int(state));
        QPixmap out;
        if (cached && QPixmapCache::find(key, &out)) return out;
        // `size` is in device pixels already: a ratio of 1 keeps QIcon from scaling it again by
        // the application's (which drew every symbol twice too large on a 2x screen).
        out = tinted(shape_.pixmap(size, 1.0, QIcon::Normal, state), color);
        // An empty result is not stored, so the next request tries the shape again.
        if (cached && !out.isNull()) QPixmapCache::insert(key, out);
        return out;
    }

    QIcon shape_;
    QString symbol_;
};

// The symbol's icon; `symbolic` tells whether it is a shape drawn in the palette's colour (a
// style stand-in, used when the theme lacks the icon, keeps its own colours).
QIcon makeIcon(const QString& symbolName, bool* symbolic) {
    // Cleared first, so the returns that hand out a style icon or an untinted shape report false
    // without further work.
    if (symbolic) *symbolic = false;
    ensureTheme();
    const Row* row = find(symbolName);
    if (!row) {
        diag::warning(QStringLiteral("No icon for the symbol %1").arg(symbolName).toStdString());
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
    const QString name = QString::fromLatin1(row->theme);
    QIcon shape;
    // Our own SVGs live in the resources under ":/symbols/".
    if (name.startsWith(QLatin1Char(':'))) {
        // A QIcon reads its file only on demand and is not null for a missing one; the check
        // leaves shape null so that the fallback is reached.
        if (QFile::exists(name)) shape = QIcon(name);
    } else if (QIcon::hasThemeIcon(name)) {
        shape = QIcon::fromTheme(name);
    }
    if (shape.isNull()) return QApplication::style()->standardIcon(row->fallback);
    if (!isSymbolicRow(*row)) return shape;
    if (symbolic) *symbolic = true;
    return QIcon(new SymbolicEngine(std::move(shape), symbolName));
}

// Keeps a label's symbol in its palette's colour.
class LabelSymbol final : public QObject {
public:
    // Being a child of the label, the object is deleted with it, which is why a raw label_ pointer
    // is enough. The object name is what showOn looks for.
    LabelSymbol(QLabel* label, QString symbol, int side) : QObject(label), label_(label), symbol_(std::move(symbol)), side_(side) {
        setObjectName(QStringLiteral("vessaLabelSymbol"));
        label->installEventFilter(this);
        draw();
    }
    void show(QString symbol, int side) {
        symbol_ = std::move(symbol);
        side_ = side;
        draw();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event arrives after the label's palette has changed, so draw reads the new colour.
        // Returning false lets the label handle it as well.
        if (watched == label_ && event->type() == QEvent::PaletteChange) draw();
        return false;
    }

private:
    // In the normal colour: a disabled label greys its pixmap itself.
    void draw() {
        bool symbolic = false;
        // For a symbolic icon the engine has already tinted this pixmap with the application's
        // palette; the second tint replaces that with the label's colour, which may differ. A
        // style icon is not symbolic and is left as it is.
        QPixmap pixmap = makeIcon(symbol_, &symbolic).pixmap(QSize(side_, side_), label_->devicePixelRatioF());
        if (symbolic) pixmap = tinted(pixmap, tintColor(label_->palette(), QIcon::Normal));
        label_->setPixmap(pixmap);
    }

    QLabel* label_;
    QString symbol_;
    int side_;
};

} // namespace

bool isSymbolic(const QString& symbolName) {
    bool symbolic = false;
    if (find(symbolName)) makeIcon(symbolName, &symbolic);
    return symbolic;
}

// Active is drawn like Normal, so hovering does not change the colour. Disabled reads the
// palette's disabled group whatever group is current.
QColor tintColor(const QPalette& palette, QIcon::Mode mode) {
    switch (mode) {
    case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected: return palette.color(QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active: break;
    }
    return palette.color(QPalette::WindowText);
}

QPixmap tinted(const QPixmap& pixmap, const QColor& color) {
    if (pixmap.isNull()) return pixmap;
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The painter must be finished before the image is moved from below.
        QPainter painter(&image);
        // SourceIn keeps the shape's alpha and replaces its colour: with an opaque tint, an edge
        // pixel at alpha 128 stays at 128 in the new colour, so antialiased edges survive.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap out = QPixmap::fromImage(std::move(image));
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    return out;
}

// Changes the label's existing LabelSymbol if it has one; a second one would leave the first
// drawing its old symbol at the next palette change. The class has no Q_OBJECT macro, so the
// search tells it apart by object name alone, and no other direct child of the label may use that
// name.
void showOn(QLabel* label, const QString& symbolName, int side) {
    if (auto* existing = label->findChild<LabelSymbol*>(QStringLiteral("vessaLabelSymbol"), Qt::FindDirectChildrenOnly))
        existing->show(symbolName, side);
    else
        new LabelSymbol(label, symbolName, side);
}

// For one of our SVGs this is the resource path, and for an unknown symbol an empty string.
QString themeName(const QString& symbolName) {
    const Row* row = find(symbolName);
    return row ? QString::fromLatin1(row->theme) : QString();
}

QStringList names() {
    QStringList out;
    for (const Row& row : kRows) out.append(QString::fromLatin1(row.symbol));
    return out;
}

QIcon icon(const QString& symbolName) { return makeIcon(symbolName, nullptr); }

} // namespace vessa::Symbols
