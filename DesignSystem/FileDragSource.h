// Drags library files out of the app as real files (into a DAW or the file manager). An event
// filter on a host widget: a left press (or double click) is taken as the drag's mouse-down, a
// move of more than 3 px starts one QDrag with every item's URL, and the owner hears of the press,
// the release and the end of the drag. Other events (right clicks, wheel) reach the host.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QUrl>

#include <functional>

class QDrag;
class QMimeData;
class QMouseEvent;
class QWidget;

namespace vessa {

struct FileDragItem {
    QUrl fileUrl;
    // Extra formats written beside the URL (for example the asset-id payload); empty for none.
    QMap<QString, QByteArray> additionalData;
    // The image under the pointer; null for the file's icon.
    QImage previewImage;
    // The folder whose access a sandbox would open for the drag; unused on Linux.
    QUrl securityScopedUrl;
};

class FileDragSource : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kDragThreshold = 3.0;

    explicit FileDragSource(QWidget* host);
    ~FileDragSource() override;

    std::function<QList<FileDragItem>()> dragItemsProvider;
    // Where a press counts as the start of a drag (host coordinates); unset: everywhere.
    std::function<bool(const QPoint&)> hitPredicate;
    std::function<void(QMouseEvent*)> mouseDownHandler;
    std::function<void(QMouseEvent*)> mouseUpHandler;
    std::function<void()> dragEndedHandler;

    // One file: the common case of the preview pane (a range exported to a file).
    void setSingleFileProvider(std::function<QUrl()> fileUrl, std::function<QMap<QString, QByteArray>()> extra = {},
                               std::function<QImage()> preview = {});

    // Builds the drag's data when set (a caller with its own payload layout); else makeMimeData.
    std::function<QMimeData*(const QList<FileDragItem>&)> mimeDataBuilder;

    // What runs the drag; QDrag::exec with the copy action unless a test replaces it.
    std::function<Qt::DropAction(QDrag*)> dragExecutor;

    // Called when a drag with items begins (the preview player pauses). Process-wide.
    static void setDragBeginHook(std::function<void()> hook);

    bool isDragging() const { return dragging_; }

    // The data of one drag: every URL in item order; each extra format holds the one item's
    // bytes as they are, or, when several items carry it, a JSON array of their values in order.
    static QMimeData* makeMimeData(const QList<FileDragItem>& items);
    // The first item's image (or its file's 32 × 32 icon), with up to two more stacked behind.
    static QPixmap makeDragPixmap(const QList<FileDragItem>& items);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beginFileDrag();
    void finishDrag();

    QPointer<QWidget> host_;
    bool pressed_ = false;
    bool hasStartedDragging_ = false;
    bool dragging_ = false;
    QPointF pressPosition_;
};

} // namespace vessa
