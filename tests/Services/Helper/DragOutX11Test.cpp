/*
 * Drives a real X11 drag from one window to another with synthetic pointer input and checks what
 * arrives. A FileDragSource on the first window supplies a URL and extra mime data, and DropTarget
 * on the second stores what the drop carried. Timers queue the pointer steps before the wait
 * begins, so they keep firing inside whichever event loop is running.
 */
#include "DesignSystem/FileDragSource.h"
#include "Extensions/DragPayloads.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

// Last: Xlib defines macros (None, Bool, KeyPress) that clash with everything above.
#include "X11TestInput.h"

using namespace vessa;

namespace {

// Keeps the payload of the last drop and counts drops, so a repeated delivery can be told from a
// single one.
class DropTarget : public QWidget {
public:
    QList<QUrl> urls;
    QByteArray assetIds;
    int drops = 0;
    DropTarget() { setAcceptDrops(true); }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Without acceptance here Qt sends this widget no move or drop events, so a drag lacking
        // URLs ends at the border.
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        urls = event->mimeData()->urls();
        assetIds = event->mimeData()->data(assetIdMimeType());
        ++drops;
        event->acceptProposedAction();
    }
};

} // namespace

TEST(DragOut, XTestDragToASecondWindowDeliversUrlAndAssetIdAndEnds) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    X11TestInput input;
    ASSERT_TRUE(input.ok());

    QWidget source;
    source.setGeometry(100, 100, 200, 200);
    DropTarget target;
    target.setGeometry(500, 100, 200, 200);
    auto* drag = new FileDragSource(&source);
    const QUrl url = QUrl::fromLocalFile("/tmp/Vessa drag test/Door Slam 01.wav");
    drag->setSingleFileProvider([&] { return url; },
                                [] { return QMap<QString, QByteArray>{{assetIdMimeType(), encodeDropID(VessaAssetDropID{42})}}; });
    int hooks = 0;
    int ended = 0;
    FileDragSource::setDragBeginHook([&] { ++hooks; });
    drag->dragEndedHandler = [&] { ++ended; };
    source.show();
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    // Both points are the middle of a 200 by 200 widget, converted to screen coordinates because
    // the input moves the real pointer.
    const QPoint from = source.mapToGlobal(QPoint(100, 100));
    const QPoint to = target.mapToGlobal(QPoint(100, 100));
    // The steps run from timers, since the drag's own event loop takes over once it starts.
    QList<std::function<void()>> steps;
    steps << [&] { input.moveTo(from.x(), from.y()); } << [&] { input.button(true); };
    // Moves 3, 6, 9 and 12 pixels with the button down, so the drag starts gradually while the
    // pointer is still inside the source.
    for (int i = 1; i <= 4; ++i) steps << [&, i] { input.moveTo(from.x() + 3 * i, from.y()); };
    for (int i = 1; i <= 10; ++i)
        steps << [&, i] { input.moveTo(from.x() + (to.x() - from.x()) * i / 10, from.y() + (to.y() - from.y()) * i / 10); };
    steps << [&] { input.moveTo(to.x() + 2, to.y() + 2); } << [] {} << [&] { input.button(false); };
    // There are 19 steps, 60 ms apart after an initial 100 ms, so the release comes at 100 + 60 *
    // 18 = 1180 ms.
    for (int i = 0; i < steps.size(); ++i) QTimer::singleShot(100 + 60 * i, &source, steps[i]);

    ASSERT_TRUE(QTest::qWaitFor([&] { return target.drops == 1; }, 10000)) << "target.drops == 1";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 5000)) << "ended == 1";
    EXPECT_EQ(target.urls, QList<QUrl>{url});
    EXPECT_EQ(target.assetIds, "{\"id\":42}");
    EXPECT_EQ(hooks, 1);
    // The hook is static and captures a local counter by reference, so it must be cleared before
    // the counter goes out of scope.
    FileDragSource::setDragBeginHook({});
}
