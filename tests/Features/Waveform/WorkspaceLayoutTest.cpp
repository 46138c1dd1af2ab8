/*
 * Shows the real workspace widget at fixed sizes and checks where its parts land, how far it
 * scrolls after a zoom, and that the grid, ruler and axis are painted. The axis column takes 32 px
 * at the right, outside the scroll area, while the ruler takes the bottom 24 px inside it and so
 * scrolls along with the body. Channel count, duration and zoom are set through the layout, and
 * the tests read the outcome from its child widgets, its geometry and its ticks.
 */
#include "Features/Waveform/AudioWorkspaceLayout.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace vessa;

namespace {

// Keeps the widget on screen for the length of one test and destroys it at the end of the scope.
struct ShownLayout {
    AudioWorkspaceLayout layout;
    explicit ShownLayout(QSize size) {
        layout.resize(size);
        layout.show();
        // An EXPECT is used because the ASSERT macros return from the function, which GoogleTest
        // does not support in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&layout));
    }
};

} // namespace

TEST(WorkspaceLayout, ZoomOneFillsTheScrollAreaAndTheAxisSitsOutsideIt) {
    ShownLayout shown({432, 300});
    AudioWorkspaceLayout& layout = shown.layout;
    auto* content = new QWidget;
    layout.setContent(content);
    layout.setChannelCount(2);
    EXPECT_EQ(layout.scrollArea()->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(layout.axisColumn()->geometry(), QRect(400, 0, 32, 300));
    // The viewport is as wide as the scroll area, so neither a frame nor a vertical bar takes any
    // of the 400 px.
    EXPECT_EQ(layout.scrollArea()->viewport()->width(), 400);
    EXPECT_EQ(layout.body()->width(), 400);
    EXPECT_EQ(layout.scrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(content->size(), layout.body()->size());
    EXPECT_EQ(layout.ruler()->height(), 24);
    EXPECT_EQ(layout.ruler()->y(), layout.body()->height());
    EXPECT_EQ(layout.body()->height() + 24, layout.scrollArea()->viewport()->height());
    EXPECT_EQ(layout.workspaceGeometry().bandCount, 2);
    // The overlay lies over the content, so without this attribute it would take the clicks meant
    // for the widget below.
    EXPECT_TRUE(layout.gridOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(layout.scrollArea()->widget()->objectName(), "WAVEFORM_BODY");
}

TEST(WorkspaceLayout, AZoomChangeScrollsToTheAnchor) {
    ShownLayout shown({432, 200});
    AudioWorkspaceLayout& layout = shown.layout;
    layout.setZoom(4, 0.75);
    EXPECT_EQ(layout.body()->width(), 1600);
    QScrollBar* bar = layout.scrollArea()->horizontalScrollBar();
    EXPECT_EQ(bar->maximum(), 1200);
    EXPECT_EQ(bar->value(), 900); // 0.75 × (1600 − 400)
    layout.setZoom(2, 0.5);
    // At zoom 2 the content is 800 px wide and can scroll 800 - 400 = 400 px; half of that is 200.
    EXPECT_EQ(bar->value(), 200);
    // Out-of-range zooms are clamped; the anchor only matters when the zoom changes.
    layout.setZoom(50, 0);
    EXPECT_EQ(layout.body()->width(), 8000);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(AudioWorkspaceLayout::scrollValueForAnchor(0.75, 1600, 400), 900);
    // An anchor beyond 1 counts as 1 and gives the end of the range. In the next check the content
    // is narrower than the view, so there is nothing to scroll and the value is 0 rather than
    // negative.
    EXPECT_EQ(AudioWorkspaceLayout::scrollValueForAnchor(2, 1600, 400), 1200);
    EXPECT_EQ(AudioWorkspaceLayout::scrollValueForAnchor(0.5, 300, 400), 0);
}

TEST(WorkspaceLayout, TinySizesLayOutEmpty) {
    ShownLayout shown({20, 10});
    AudioWorkspaceLayout& layout = shown.layout;
    layout.setChannelCount(0);
    layout.setDuration(0);
    EXPECT_EQ(layout.body()->width(), 0);
    EXPECT_EQ(layout.body()->height(), 0);
    EXPECT_EQ(layout.workspaceGeometry().bandHeight, 0);
    layout.repaint(); // paints with nothing to divide by
}

TEST(WorkspaceLayout, DrawsGridRulerAndAxis) {
    ShownLayout shown({432, 250});
    AudioWorkspaceLayout& layout = shown.layout;
    layout.setDuration(70);
    layout.setChannelCount(2);
    // The positions below are used both as widget coordinates and as image pixels, which agree at
    // a device pixel ratio of 1.
    const QImage image = layout.grab().toImage();
    // Whether any pixel of r differs from the background pixel `ref`.
    const auto inked = [&](QRect r, QPoint ref) {
        // QRect's bottom and right are the last pixels inside the rectangle, hence the inclusive
        // comparisons.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y) != image.pixelColor(ref)) return true;
        return false;
    };
    const int rulerTop = layout.ruler()->y();
    // Both reference pixels have to lie where nothing is drawn: one low in the ruler beneath the
    // text, the other in the bottom right corner beside it.
    const QPoint rulerBackground(36, rulerTop + 21), axisBackground(431, 249);
    EXPECT_FALSE(inked(QRect(30, rulerTop + 19, 12, 4), rulerBackground));
    EXPECT_TRUE(inked(QRect(3, rulerTop + 6, 22, 12), rulerBackground)); // the first label, moved in
    EXPECT_TRUE(inked(QRect(405, 2, 24, 10), axisBackground));           // the axis' top label
    EXPECT_FALSE(inked(QRect(400, rulerTop + 2, 32, 20), axisBackground)); // the strip beside the ruler
}

TEST(WorkspaceLayout, TheRulerTicksFollowTheFileAndTheZoom) {
    ShownLayout shown({432, 250});
    AudioWorkspaceLayout& layout = shown.layout;
    const auto labels = [&] {
        QStringList out;
        for (const RulerTick& tick : layout.rulerTicks()) out.append(tick.label);
        return out;
    };
    layout.setDuration(1);
    const QStringList whole = labels();
    ASSERT_GE(whole.size(), 4);
    EXPECT_EQ(QSet<QString>(whole.begin(), whole.end()).size(), whole.size()) << whole.join(' ').toStdString();
    layout.setZoom(20, 0);
    const QStringList zoomed = labels();
    // Zoom 20 widens the content from 400 to 8000 px, so the ticks have to be worked out again
    // after setZoom, not just spread apart.
    EXPECT_GT(zoomed.size(), 4 * whole.size());
    EXPECT_LE(layout.rulerTicks().back().x, layout.workspaceGeometry().contentWidth);
    layout.setDuration(0);
    EXPECT_EQ(labels(), QStringList{"0:00"});
}
