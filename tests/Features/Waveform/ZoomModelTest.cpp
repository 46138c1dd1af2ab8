/*
 * Feeds made-up pinch events and slider moves to the zoom model and checks the level, the anchor
 * and the flags that result. A pinch runs from a begin event through zoom steps to an end event,
 * and each step multiplies the current level, which is held between 1 and 20. The anchor is a
 * fraction of the workspace: a pinch takes it from the pointer if the window is active, a slider
 * move from the player's progress. The slider shows the same level in hundredths, in both
 * directions.
 */
#include "Features/Waveform/WaveformZoomModel.h"
#include "Features/Waveform/ZoomSlider.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vessa;

namespace {

// Local and scene positions stay at zero, so an anchor can come from the global position alone.
// The event is built directly in the return statement because Qt's event classes have no public
// copy constructor.
QNativeGestureEvent gesture(Qt::NativeGestureType type, qreal value, QPointF global = {}) {
    return QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(), QPointF(), global, value,
                               QPointF());
}

// One whole pinch: begin, a step per value, end.
void pinch(WaveformZoomModel& model, std::initializer_list<qreal> steps) {
    // Passing no workspace leaves the anchor untouched, so these pinches change the level alone.
    model.handleNativeGesture(gesture(Qt::BeginNativeGesture, 0), nullptr);
    for (qreal step : steps) model.handleNativeGesture(gesture(Qt::ZoomNativeGesture, step), nullptr);
    model.handleNativeGesture(gesture(Qt::EndNativeGesture, 0), nullptr);
}

} // namespace

TEST(ZoomModel, StartsAtOneWithNoAnchor) {
    WaveformZoomModel model;
    EXPECT_EQ(model.zoomLevel(), 1);
    EXPECT_EQ(model.activeZoomAnchor(), 0);
    EXPECT_EQ(model.lastZoomGestureValue(), 1);
    EXPECT_FALSE(model.isPinching());
    EXPECT_FALSE(model.isZoomSliderHovering());
}

TEST(ZoomModel, APinchMultipliesStepByStepAndIsBracketed) {
    WaveformZoomModel model;
    model.handleNativeGesture(gesture(Qt::BeginNativeGesture, 0), nullptr);
    EXPECT_TRUE(model.isPinching());
    // A step's value is added to 1 to make a factor. The gesture value is the product since the
    // begin event: 2 after this step, then 2 * 1.5 = 3.
    model.handleNativeGesture(gesture(Qt::ZoomNativeGesture, 1.0), nullptr); // m = 2
    EXPECT_DOUBLE_EQ(model.zoomLevel(), 2);
    EXPECT_DOUBLE_EQ(model.lastZoomGestureValue(), 2);
    model.handleNativeGesture(gesture(Qt::ZoomNativeGesture, 0.5), nullptr); // m = 3
    EXPECT_DOUBLE_EQ(model.zoomLevel(), 3);
    EXPECT_DOUBLE_EQ(model.lastZoomGestureValue(), 3);
    model.handleNativeGesture(gesture(Qt::EndNativeGesture, 0), nullptr);
    EXPECT_FALSE(model.isPinching());
    // The neutral factor is restored at the end, while the zoom level reached is kept.
    EXPECT_EQ(model.lastZoomGestureValue(), 1);
}

TEST(ZoomModel, APinchStopsAtOneAndAtTwenty) {
    WaveformZoomModel model;
    // The product is 0.25, below the lower limit.
    pinch(model, {-0.5, -0.5});
    EXPECT_EQ(model.zoomLevel(), 1);
    pinch(model, {4, 4, 4}); // ×125
    EXPECT_EQ(model.zoomLevel(), 20);
    // At the limit a step back applies at once, from 20, not from the unclamped product.
    pinch(model, {4, -0.5});
    // 20 * 5 is cut to 20, and half of that is 10. Had the product of 100 been kept, the step back
    // would give 50 and the level would still be 20.
    EXPECT_EQ(model.zoomLevel(), 10);
}

TEST(ZoomModel, TheNextPinchContinuesFromTheCurrentZoom) {
    WaveformZoomModel model;
    pinch(model, {1.0});
    ASSERT_DOUBLE_EQ(model.zoomLevel(), 2);
    pinch(model, {0.5});
    EXPECT_DOUBLE_EQ(model.zoomLevel(), 3);
    // A slider move in between, and the pinch goes on from there.
    model.setZoomLevel(5, 0.2);
    pinch(model, {0.2});
    // 5 * 1.2 = 6: the pinch builds on the level the slider set, not on the 3 that the last pinch
    // reached.
    EXPECT_DOUBLE_EQ(model.zoomLevel(), 6);
}

TEST(ZoomModel, WithoutAWindowThePinchAnchorStays) {
    WaveformZoomModel model;
    model.setZoomLevel(2, 0.4);
    QWidget workspace; // never shown: there is no active window
    workspace.resize(200, 50);
    model.handleNativeGesture(gesture(Qt::BeginNativeGesture, 0), &workspace);
    model.handleNativeGesture(gesture(Qt::ZoomNativeGesture, 0.1, QPointF(150, 10)), &workspace);
    // With an active window this pointer would have given 150 / 200 = 0.75.
    EXPECT_DOUBLE_EQ(model.activeZoomAnchor(), 0.4);
    EXPECT_FALSE(WaveformZoomModel::pinchAnchor(&workspace, QPointF(150, 10)));
}

TEST(ZoomModel, APinchAnchorIsThePointersFractionOfTheWorkspaceClamped) {
    QWidget window;
    window.resize(400, 100);
    auto* workspace = new QWidget(&window);
    // The workspace starts 100 px into the window, so a fraction taken of the window by mistake
    // would differ: 150 / 400 instead of 50 / 200.
    workspace->setGeometry(100, 0, 200, 100);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) GTEST_SKIP() << "this platform activates no window";
    // Read once the window is active, because its place on the screen is up to the platform.
    const qreal left = workspace->mapToGlobal(QPointF(0, 0)).x();
    WaveformZoomModel model;
    model.handleNativeGesture(gesture(Qt::BeginNativeGesture, 0), workspace);
    model.handleNativeGesture(gesture(Qt::ZoomNativeGesture, 0.1, QPointF(left + 50, 5)), workspace);
    EXPECT_DOUBLE_EQ(model.activeZoomAnchor(), 0.25);
    model.handleNativeGesture(gesture(Qt::ZoomNativeGesture, 0.1, QPointF(left + 900, 5)), workspace);
    EXPECT_DOUBLE_EQ(model.activeZoomAnchor(), 1);
    model.handleNativeGesture(gesture(Qt::ZoomNativeGesture, 0.1, QPointF(left - 900, 5)), workspace);
    EXPECT_DOUBLE_EQ(model.activeZoomAnchor(), 0);
}

TEST(ZoomModel, ASliderChangeAnchorsAtThePlayersProgress) {
    WaveformZoomModel model;
    ZoomSlider slider;
    double progress = 0.75;
    // Progress is asked for through a function, so the anchor reflects the player's position at
    // the moment of the slider move.
    slider.bind(&model, [&progress] { return progress; });
    QSignalSpy changed(&model, &WaveformZoomModel::zoomLevelChanged);
    slider.setValue(400);
    EXPECT_DOUBLE_EQ(model.zoomLevel(), 4);
    EXPECT_DOUBLE_EQ(model.activeZoomAnchor(), 0.75);
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the level first and the anchor second.
    EXPECT_DOUBLE_EQ(changed.at(0).at(1).toDouble(), 0.75);
    // The model's changes show on the slider without echoing back.
    pinch(model, {0.5});
    // 4 * 1.5 = 6, shown as 600 hundredths. Had the slider passed this on as a move of its own,
    // the model would have been set a second time.
    EXPECT_EQ(slider.value(), 600);
    EXPECT_DOUBLE_EQ(model.activeZoomAnchor(), 0.75);
}

TEST(ZoomModel, ResetOnLoadingGoesBackToOne) {
    WaveformZoomModel model;
    model.setZoomLevel(8, 0.5);
    model.reset(0);
    EXPECT_EQ(model.zoomLevel(), 1);
    EXPECT_EQ(model.activeZoomAnchor(), 0);
}

TEST(ZoomModel, TheSliderSpansOneToTwentyInHundredthsAndFadesUnlessHovered) {
    ZoomSlider slider;
    EXPECT_EQ(slider.minimum(), 100);
    EXPECT_EQ(slider.maximum(), 2000);
    EXPECT_EQ(slider.width(), 100);
    EXPECT_DOUBLE_EQ(slider.opacity(), ZoomSlider::idleOpacity);
    WaveformZoomModel model;
    slider.bind(&model, {});
    // Enter and leave are sent by hand, so the result does not depend on where the real cursor is
    // or on the slider being shown.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&slider, &enter);
    EXPECT_DOUBLE_EQ(slider.opacity(), 1.0);
    EXPECT_TRUE(model.isZoomSliderHovering());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&slider, &leave);
    EXPECT_DOUBLE_EQ(slider.opacity(), ZoomSlider::idleOpacity);
    EXPECT_FALSE(model.isZoomSliderHovering());
    // Level 35 would be 3500 hundredths, so the value stops at the slider's maximum.
    slider.showZoomLevel(35);
    EXPECT_EQ(slider.value(), 2000);
}
