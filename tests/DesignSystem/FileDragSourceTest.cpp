/*
 * Drives a file drag source with synthetic mouse events and checks when a drag starts, what it
 * carries and which presses the host widget still sees. A rig swaps the source's drag executor for
 * one that records the mime data and pixmap, so a test can read them after the move that set the
 * drag off. Events go to the host, not to the source, and the rig's counters show how far each
 * press got. The end of a drag is reported from a later turn of the event loop, so a test has to
 * let events run before it looks for it.
 */
#include "DesignSystem/FileDragSource.h"

#include "Extensions/DragPayloads.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vessa;

namespace {

// Keeps the button of each press that arrives here. A press the drag source consumes on the way
// never gets into the list.
class Host : public QWidget {
public:
    QList<Qt::MouseButton> presses;
    void mousePressEvent(QMouseEvent* event) override { presses.append(event->button()); }
};

struct DragRig {
    Host host;
    FileDragSource* source = new FileDragSource(&host);
    int drags = 0;
    int hooks = 0;
    int ended = 0;
    int downs = 0;
    QList<QUrl> urls;
    QMap<QString, QByteArray> formats;
    QSize pixmapSize;

    DragRig() {
        host.resize(200, 100);
        // Takes the place of the real drag loop. URLs, formats and pixmap size are copied out
        // while the drag object is still at hand, and the returned copy action plays the part of
        // an accepted drop.
        source->dragExecutor = [this](QDrag* drag) {
            ++drags;
            urls = drag->mimeData()->urls();
            for (const QString& format : drag->mimeData()->formats()) formats[format] = drag->mimeData()->data(format);
            pixmapSize = drag->pixmap().size();
            EXPECT_EQ(ended, 0); // the end comes after the drag, never inside it
            return Qt::CopyAction;
        };
        source->mouseDownHandler = [this](QMouseEvent*) { ++downs; };
        source->dragEndedHandler = [this] { ++ended; };
        FileDragSource::setDragBeginHook([this] { ++hooks; });
    }
    // The hook is static and its lambda captures this rig, so it has to be cleared here or a later
    // drag would call into a destroyed object.
    ~DragRig() { FileDragSource::setDragBeginHook({}); }

    // Delivery is synchronous: when this returns, the event has been handled. For a move, the
    // button is NoButton and the held ones are in buttons, as Qt itself reports it.
    void send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, pos, host.mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &event);
    }
    void pressAndMove(QPointF from, QPointF to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
};

// An item with a URL and one extra format, the encoded id; for id 1 its bytes are {"id":1}. The
// last two fields stay empty.
FileDragItem assetItem(const QString& path, qint64 id) {
    return FileDragItem{QUrl::fromLocalFile(path), {{assetIdMimeType(), encodeDropID(VessaAssetDropID{id})}}, {}, {}};
}

} // namespace

TEST(FileDragSource, ThreePixelsStartNoDragThreeAndAHalfStartOne) {
    DragRig rig;
    rig.source->dragItemsProvider = [] { return QList<FileDragItem>{assetItem("/tmp/a.wav", 1)}; };
    rig.pressAndMove({10, 10}, {13, 10});
    // Distance counts from the press point, not from the last move: (10,13) is 3 px from (10,10),
    // though about 4.2 px from the previous position (13,10).
    rig.send(QEvent::MouseMove, {10, 13}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(rig.drags, 0);
    EXPECT_EQ(rig.downs, 1);
    // Ends the first press, so that the next one is measured from its own starting point.
    rig.release({10, 13});

    rig.pressAndMove({10, 10}, {13.5, 10});
    EXPECT_EQ(rig.drags, 1);
    EXPECT_EQ(rig.hooks, 1);
    // The executor has already returned, yet the end is still pending; it arrives only once the
    // event loop runs below.
    EXPECT_EQ(rig.ended, 0);
    rig.send(QEvent::MouseMove, {40, 40}, Qt::NoButton, Qt::LeftButton); // the same press never drags twice
    EXPECT_EQ(rig.drags, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.ended == 1; }, 5000)) << "rig.ended == 1";
    EXPECT_FALSE(rig.source->isDragging());

    // A single item: its bytes as they are, beside the URL, and the 32 × 32 file icon.
    EXPECT_EQ(rig.urls, QList<QUrl>{QUrl::fromLocalFile("/tmp/a.wav")});
    EXPECT_EQ(rig.formats.value(assetIdMimeType()), "{\"id\":1}");
    EXPECT_EQ(rig.pixmapSize, QSize(32, 32));
    EXPECT_TRUE(rig.host.presses.isEmpty()); // the left presses were the drag source's
}

TEST(FileDragSource, EmptyProviderGivesNoDragAndNoPause) {
    DragRig rig;
    int asked = 0;
    rig.source->dragItemsProvider = [&] {
        ++asked;
        return QList<FileDragItem>{};
    };
    rig.pressAndMove({10, 10}, {30, 30});
    rig.send(QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::LeftButton);
    // Two moves went past the threshold but the provider was asked once: an empty answer settles
    // the whole press.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rig.drags, 0);
    EXPECT_EQ(rig.hooks, 0);
    // Gives a queued end its chance to arrive, so the zero below means that none was posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.ended, 0);
}

TEST(FileDragSource, ThreeItemsCarryOneArrayInUrlOrder) {
    DragRig rig;
    // Has a URL but no id, so the drag below carries four URLs and only three ids.
    FileDragItem plain{QUrl::fromLocalFile("/tmp/plain.wav"), {}, {}, {}};
    rig.source->dragItemsProvider = [&] {
        return QList<FileDragItem>{assetItem("/tmp/c.wav", 30), plain, assetItem("/tmp/a.wav", 10),
                                   assetItem("/tmp/b.wav", 20)};
    };
    rig.pressAndMove({5, 5}, {20, 5});
    ASSERT_EQ(rig.drags, 1);
    EXPECT_EQ(rig.urls, (QList<QUrl>{QUrl::fromLocalFile("/tmp/c.wav"), QUrl::fromLocalFile("/tmp/plain.wav"),
                                     QUrl::fromLocalFile("/tmp/a.wav"), QUrl::fromLocalFile("/tmp/b.wav")}));
    const QByteArray ids = rig.formats.value(assetIdMimeType());
    // Several ids are joined into one JSON array in item order, 30, 10, 20, neither sorted nor
    // padded for the plain file. A single item keeps its bare object instead.
    EXPECT_EQ(ids, "[{\"id\":30},{\"id\":10},{\"id\":20}]");
    EXPECT_EQ(decodeAssetDropIDs(ids), (std::vector<std::int64_t>{30, 10, 20}));
    // The first item's image with two more stacked behind it.
    EXPECT_GT(rig.pixmapSize.width(), 32);
    EXPECT_GT(rig.pixmapSize.height(), 32);
}

TEST(FileDragSource, PreviewImageIsUsedAndOtherButtonsReachTheHost) {
    DragRig rig;
    QImage preview(120, 40, QImage::Format_ARGB32);
    preview.fill(Qt::cyan);
    // The preview is captured by reference and read when the drag starts, so it has to outlive the
    // moves below.
    rig.source->setSingleFileProvider([] { return QUrl::fromLocalFile("/tmp/range.wav"); }, {}, [&] { return preview; });
    rig.send(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    rig.send(QEvent::MouseButtonPress, {10, 10}, Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_EQ(rig.host.presses, (QList<Qt::MouseButton>{Qt::RightButton, Qt::MiddleButton}));
    EXPECT_EQ(rig.downs, 0);

    // Qt reports the second press of a double-click as its own event type, so that type has to
    // count as a press too, or a drag begun from it would be lost.
    rig.send(QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(rig.downs, 1);
    rig.send(QEvent::MouseMove, {10, 20}, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(rig.drags, 1);
    EXPECT_EQ(rig.pixmapSize, QSize(120, 40));
    EXPECT_FALSE(rig.formats.contains(assetIdMimeType())); // a bare file URL
}

TEST(FileDragSource, HitPredicateLimitsWhereAPressCounts) {
    DragRig rig;
    rig.source->dragItemsProvider = [] { return QList<FileDragItem>{assetItem("/tmp/a.wav", 1)}; };
    // The predicate judges the press position: x = 150 is refused and the left press goes on to
    // the host, while x = 50 is accepted and can start a drag.
    rig.source->hitPredicate = [](const QPoint& p) { return p.x() < 100; };
    rig.pressAndMove({150, 10}, {180, 10});
    EXPECT_EQ(rig.drags, 0);
    EXPECT_EQ(rig.host.presses, QList<Qt::MouseButton>{Qt::LeftButton});
    rig.release({180, 10});
    rig.pressAndMove({50, 10}, {80, 10});
    EXPECT_EQ(rig.drags, 1);
}
