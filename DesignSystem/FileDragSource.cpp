/*
 * Turns left presses on a host widget into file drags. The event filter records a press, measures
 * later moves against it and, past the threshold, calls beginFileDrag, which collects the items,
 * builds their data and pixmap and runs the executor. Once that returns, finishDrag runs on a
 * later event loop turn and clears the press state it shares with the filter.
 */
#include "DesignSystem/FileDragSource.h"

#include "Extensions/Diagnostics.h"

#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

namespace vessa {

namespace {
// A function-local static gives one hook for the process, built on first use; returning a
// reference lets the setter assign through it.
std::function<void()>& dragBeginHook() {
    static std::function<void()> hook;
    return hook;
}
constexpr int kIconSize = 32;
constexpr int kStackOffset = 4;
} // namespace

FileDragSource::FileDragSource(QWidget* host) : QObject(host), host_(host) {
    host->installEventFilter(this);
    // Copy is the only action offered, so a drop target is never offered a move of the source
    // file.
    dragExecutor = [](QDrag* drag) { return drag->exec(Qt::CopyAction, Qt::CopyAction); };
}

FileDragSource::~FileDragSource() {
    // The host is also the QObject parent, so this may run during the host's own destruction, when
    // the guarded pointer can already be null.
    if (host_) host_->removeEventFilter(this);
}

void FileDragSource::setDragBeginHook(std::function<void()> hook) { dragBeginHook() = std::move(hook); }

void FileDragSource::setSingleFileProvider(std::function<QUrl()> fileUrl, std::function<QMap<QString, QByteArray>()> extra,
                                           std::function<QImage()> preview) {
    // The callbacks are copied into the provider and run again for each drag. An empty URL gives
    // an empty list, which beginFileDrag takes as no drag, and then neither extra nor preview is
    // called.
    dragItemsProvider = [fileUrl, extra, preview]() -> QList<FileDragItem> {
        const QUrl url = fileUrl ? fileUrl() : QUrl();
        if (url.isEmpty()) return {};
        return {FileDragItem{url, extra ? extra() : QMap<QString, QByteArray>{}, preview ? preview() : QImage(), {}}};
    };
}

bool FileDragSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched != host_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // A press outside the hit area returns before any state changes, so it goes on to the host
        // and cannot start a drag.
        if (hitPredicate && !hitPredicate(mouse->position().toPoint())) return false;
        pressed_ = true;
        hasStartedDragging_ = false;
        pressPosition_ = mouse->scenePosition();
        if (mouseDownHandler) mouseDownHandler(mouse);
        return true; // the owner's handler decides what the click does
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The held-button test matters when a release never arrived here: pressed_ is then still
        // set, but a plain hover must not start a drag.
        if (!pressed_ || hasStartedDragging_ || !(mouse->buttons() & Qt::LeftButton)) return false;
        const QPointF delta = mouse->scenePosition() - pressPosition_;
        // The straight-line distance must exceed 3: a move of (2, 2) is about 2.83 and (3, 0) is
        // exactly 3, so neither starts a drag, while (3, 1) is about 3.16 and does.
        if (std::hypot(delta.x(), delta.y()) > kDragThreshold) {
            hasStartedDragging_ = true; // this press never starts a second drag
            // This call can end with the object deleted during the drag, so no member is touched
            // after it.
            beginFileDrag();
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // mouseUpHandler hears only of releases whose press was accepted above; once finishDrag
        // has cleared pressed_, a late release stops here.
        if (mouse->button() != Qt::LeftButton || !pressed_) return false;
        pressed_ = false;
        hasStartedDragging_ = false;
        if (mouseUpHandler) mouseUpHandler(mouse);
        return false;
    }
    default:
        return false;
    }
}

// The caller owns the result until it passes it on; beginFileDrag gives it to QDrag, which takes
// ownership.
QMimeData* FileDragSource::makeMimeData(const QList<FileDragItem>& items) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    QStringList formats; // first appearance order
    for (const auto& item : items) {
        urls.append(item.fileUrl);
        for (auto it = item.additionalData.begin(); it != item.additionalData.end(); ++it)
            if (!formats.contains(it.key())) formats.append(it.key());
    }
    mime->setUrls(urls);
    for (const QString& format : formats) {
        QList<QByteArray> values;
        for (const auto& item : items)
            if (item.additionalData.contains(format)) values.append(item.additionalData.value(format));
        // One value is written unparsed, so it may be any bytes. Two items carrying 7 and 8 give
        // [7,8], but if only one of them carries the format the result is plain 7.
        if (values.size() == 1) {
            mime->setData(format, values.front());
            continue;
        }
        auto array = nlohmann::json::array();
        for (const QByteArray& bytes : values) {
            // With exceptions turned off, bad input yields a discarded value. Skipping it makes
            // the array shorter, so array positions need not match those of the URLs.
            auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
            if (value.is_discarded()) {
                diag::warning("Drag item data of type " + format.toStdString() + " is not JSON; left out");
                continue;
            }
            array.push_back(std::move(value));
        }
        mime->setData(format, QByteArray::fromStdString(array.dump()));
    }
    return mime;
}

QPixmap FileDragSource::makeDragPixmap(const QList<FileDragItem>& items) {
    if (items.isEmpty()) return {};
    const FileDragItem& first = items.front();
    QPixmap image;
    if (!first.previewImage.isNull()) {
        image = QPixmap::fromImage(first.previewImage);
    } else {
        static QFileIconProvider provider;
        image = provider.icon(QFileInfo(first.fileUrl.toLocalFile())).pixmap(kIconSize, kIconSize);
        if (image.isNull()) image = QPixmap(kIconSize, kIconSize), image.fill(Qt::gray);
        if (image.size() != QSize(kIconSize, kIconSize))
            image = image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Five items give min(2, 4) = 2 copies behind, so a 32-pixel icon needs a 40-pixel square; one
    // item gives 0 and the plain image is returned.
    const int behind = std::min<int>(2, int(items.size()) - 1);
    if (behind <= 0) return image;
    const QSize size = image.size() / image.devicePixelRatio();
    QPixmap stack(size + QSize(behind * kStackOffset, behind * kStackOffset));
    stack.fill(Qt::transparent);
    QPainter painter(&stack);
    // The farthest copy is drawn first so nearer ones cover it: k = 2 at (8, 8) with opacity 0.5,
    // then k = 1 at (4, 4) with 0.75. All copies show the first item's image.
    for (int k = behind; k >= 1; --k) {
        painter.setOpacity(1.0 - 0.25 * k);
        painter.drawPixmap(QPoint(k * kStackOffset, k * kStackOffset), image);
    }
    painter.setOpacity(1.0);
    painter.drawPixmap(QPoint(0, 0), image);
    return stack;
}

void FileDragSource::beginFileDrag() {
    const QList<FileDragItem> items = dragItemsProvider ? dragItemsProvider() : QList<FileDragItem>{};
    if (items.isEmpty()) return; // no drag, no pause
    if (auto& hook = dragBeginHook()) hook();

    // Not ours to delete once exec() has run: Qt's drag manager frees it, and on X11 only after
    // the receiver has fetched the data, which another program asks for after the drop.
    auto* drag = new QDrag(host_);
    drag->setMimeData(mimeDataBuilder ? mimeDataBuilder(items) : makeMimeData(items));
    drag->setPixmap(makeDragPixmap(items));
    drag->setHotSpot(QPoint(kIconSize / 2, kIconSize / 2));
    dragging_ = true;
    // exec() runs an event loop in which the host, and this child with it, can be deleted; only
    // this guard can tell afterwards.
    QPointer<FileDragSource> self(this);
    dragExecutor(drag);
    if (!self) return; // the host went away during the drag
    // The end is handled on the next turn, after the platform's drag code has unwound.
    QTimer::singleShot(0, this, [self] {
        if (self) self->finishDrag();
    });
}

void FileDragSource::finishDrag() {
    // The drag loop usually swallows the release that ends it, so the press is cleared here too.
    // The handler comes last and already sees isDragging() as false.
    pressed_ = false;
    hasStartedDragging_ = false;
    dragging_ = false;
    if (dragEndedHandler) dragEndedHandler();
}

} // namespace vessa
