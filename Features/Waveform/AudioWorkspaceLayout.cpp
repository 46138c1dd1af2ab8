#include "Features/Waveform/AudioWorkspaceLayout.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

// The ticks whose marks or labels can reach into [left, right]; ticks are in x order.
std::pair<std::size_t, std::size_t> ticksIn(const std::vector<RulerTick>& ticks, qreal left, qreal right) {
    const auto first = std::lower_bound(ticks.begin(), ticks.end(), left,
                                        [](const RulerTick& tick, qreal x) { return tick.x < x; });
    const auto last = std::upper_bound(first, ticks.end(), right,
                                       [](qreal x, const RulerTick& tick) { return x < tick.x; });
    return {std::size_t(first - ticks.begin()), std::size_t(last - ticks.begin())};
}

void drawCentredText(QPainter& painter, QPointF centre, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const qreal w = metrics.horizontalAdvance(text);
    painter.drawText(QPointF(centre.x() - w / 2, centre.y() + (metrics.ascent() - metrics.descent()) / 2), text);
}

// A drawn part of the layout: reads the layout's geometry, never takes the mouse.
class LayoutPart : public QWidget {
public:
    LayoutPart(AudioWorkspaceLayout* layout, QWidget* parent) : QWidget(parent), layout_(layout) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    AudioWorkspaceLayout* layout_;
};

// Grid lines over the content: each band's marks, the separators between bands and the time ticks.
class GridOverlay : public LayoutPart {
public:
    GridOverlay(AudioWorkspaceLayout* layout, QWidget* parent) : LayoutPart(layout, parent) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const WorkspaceGeometry& g = layout_->workspaceGeometry();
        const QRectF exposed = event->rect();
        QPainter painter(this);
        const qreal left = exposed.left(), right = exposed.right() + 1;
        painter.setPen(QPen(layout_->secondaryColor(0.15), 1));
        for (int band = 0; band < g.bandCount; ++band)
            for (const YAxisMark& mark : yAxisMarks(layout_->displayMode(), g.bandHeight)) {
                const qreal y = g.bandTop(band) + mark.yRatio * g.bandHeight;
                painter.drawLine(QPointF(left, y), QPointF(right, y));
            }
        painter.setPen(QPen(layout_->secondaryColor(0.5), 1));
        for (int band = 0; band + 1 < g.bandCount; ++band)
            painter.drawLine(QPointF(left, g.separatorY(band)), QPointF(right, g.separatorY(band)));
        painter.setPen(QPen(layout_->secondaryColor(0.1), 1));
        const std::vector<RulerTick>& ticks = layout_->rulerTicks();
        const auto [first, end] = ticksIn(ticks, left - 1, right + 1);
        for (std::size_t i = first; i < end; ++i) painter.drawLine(QPointF(ticks[i].x, 0), QPointF(ticks[i].x, g.bodyHeight));
    }
};

// The time ruler under the body: a top line, a 4 px mark and a label per tick.
class RulerView : public LayoutPart {
public:
    using LayoutPart::LayoutPart;

protected:
    void paintEvent(QPaintEvent* event) override {
        const QRectF exposed = event->rect();
        QPainter painter(this);
        painter.setPen(QPen(layout_->secondaryColor(0.3), 1));
        painter.drawLine(QPointF(exposed.left(), 0.5), QPointF(exposed.right() + 1, 0.5));
        painter.setFont(AudioWorkspaceLayout::labelFont());
        painter.setPen(QPen(layout_->secondaryColor(1), 1));
        // A label reaches at most its width from its tick (the end ones are pulled in).
        const qreal reach = QFontMetricsF(painter.font()).horizontalAdvance(QStringLiteral("00:00:00.0000"));
        const std::vector<RulerTick>& ticks = layout_->rulerTicks();
        const auto [first, end] = ticksIn(ticks, exposed.left() - reach, exposed.right() + reach);
        for (std::size_t i = first; i < end; ++i) {
            painter.drawLine(QPointF(ticks[i].x, 0), QPointF(ticks[i].x, 4));
            drawCentredText(painter, QPointF(ticks[i].labelX, 12), ticks[i].label);
        }
    }
};

// The axis column: every band's marks as a 4 px tick and a centred label, then an empty strip
// beside the ruler.
class AxisColumn : public LayoutPart {
public:
    using LayoutPart::LayoutPart;

protected:
    void paintEvent(QPaintEvent*) override {
        const WorkspaceGeometry& g = layout_->workspaceGeometry();
        QPainter painter(this);
        painter.setClipRect(QRectF(0, 0, width(), g.bodyHeight));
        painter.setFont(AudioWorkspaceLayout::labelFont());
        painter.setPen(QPen(layout_->secondaryColor(1), 1));
        const qreal half = AudioWorkspaceLayout::axisLabelHalfHeight();
        for (int band = 0; band < g.bandCount; ++band)
            for (const YAxisMark& mark : yAxisMarks(layout_->displayMode(), g.bandHeight)) {
                const qreal lineY = g.bandTop(band) + mark.yRatio * g.bandHeight;
                painter.drawLine(QPointF(0, lineY), QPointF(4, lineY));
                drawCentredText(painter, QPointF(WorkspaceGeometry::axisWidth / 2, axisLabelY(mark, band, g, half)),
                                mark.label);
            }
    }
};

} // namespace

AudioWorkspaceLayout::AudioWorkspaceLayout(QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), stack_(new QWidget), body_(new QWidget(stack_)),
      grid_(new GridOverlay(this, body_)), ruler_(new RulerView(this, stack_)), axis_(new AxisColumn(this, this)) {
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidgetResizable(false);
    stack_->setObjectName(QStringLiteral("WAVEFORM_BODY"));
    scroll_->setWidget(stack_);
    relayout();
}

QFont AudioWorkspaceLayout::labelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

qreal AudioWorkspaceLayout::axisLabelHalfHeight() {
    // Half the height of a label's box, and a pixel to spare.
    return QFontMetricsF(labelFont()).height() / 2 + 1;
}

QColor AudioWorkspaceLayout::secondaryColor(qreal opacity) const {
    // The theme's secondary text: at full strength the labels stay readable on the dark theme.
    QColor c = palette().color(QPalette::PlaceholderText);
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

void AudioWorkspaceLayout::setContent(QWidget* content) {
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(body_);
        content_->stackUnder(grid_);
        content_->show();
    }
    relayout();
}

void AudioWorkspaceLayout::setDuration(double seconds) {
    duration_ = seconds;
    updateTicks();
    grid_->update();
    ruler_->update();
}

void AudioWorkspaceLayout::updateTicks() {
    const QFontMetricsF metrics(labelFont());
    ticks_ = vessa::rulerTicks(duration_, geometry_.contentWidth,
                               [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

void AudioWorkspaceLayout::setDisplayMode(AudioDisplayMode mode) {
    mode_ = mode;
    grid_->update();
    axis_->update();
}

void AudioWorkspaceLayout::setChannelCount(int count) {
    channelCount_ = count;
    relayout();
}

void AudioWorkspaceLayout::setChannelSpacing(qreal spacing) {
    channelSpacing_ = spacing;
    relayout();
}

void AudioWorkspaceLayout::setZoom(qreal zoomLevel, double anchor) {
    const qreal clamped = WorkspaceGeometry::clampZoom(zoomLevel);
    zoomAnchor_ = std::isfinite(anchor) ? std::clamp(anchor, 0.0, 1.0) : 0.0;
    if (clamped == zoomLevel_) return;
    zoomLevel_ = clamped;
    relayout();
    scrollToAnchor();
}

int AudioWorkspaceLayout::scrollValueForAnchor(double anchor, qreal contentWidth, qreal viewportWidth) {
    return int(std::lround(std::clamp(anchor, 0.0, 1.0) * std::max(contentWidth - viewportWidth, 0.0)));
}

void AudioWorkspaceLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void AudioWorkspaceLayout::relayout() {
    const int axisWidth = int(WorkspaceGeometry::axisWidth);
    const int scrollWidth = std::max(width() - axisWidth, 0);
    scroll_->setGeometry(0, 0, scrollWidth, height());
    axis_->setGeometry(scrollWidth, 0, axisWidth, height());
    // The scroll bar takes its height from the scroll area: the body and ruler share the rest.
    const int barHeight = scroll_->horizontalScrollBar()->sizeHint().height();
    geometry_ = WorkspaceGeometry::make(QSizeF(width(), std::max(height() - barHeight, 0)), channelCount_,
                                        channelSpacing_, zoomLevel_);
    updateTicks();
    const int contentWidth = int(std::lround(geometry_.contentWidth));
    const int bodyHeight = int(std::lround(geometry_.bodyHeight));
    const int rulerHeight = int(WorkspaceGeometry::rulerHeight);
    stack_->resize(contentWidth, bodyHeight + rulerHeight);
    body_->setGeometry(0, 0, contentWidth, bodyHeight);
    grid_->setGeometry(body_->rect());
    grid_->raise();
    if (content_) content_->setGeometry(body_->rect());
    ruler_->setGeometry(0, bodyHeight, contentWidth, rulerHeight);
    // Keep the bar's range current now rather than at the next event-loop pass, so a scroll to
    // the anchor right after a zoom change is not clamped to the old range.
    // The viewport is as wide as the scroll area (no frame, no vertical bar), also before the
    // area has been shown and laid out its viewport.
    QScrollBar* bar = scroll_->horizontalScrollBar();
    bar->setRange(0, std::max(contentWidth - scrollWidth, 0));
    bar->setPageStep(scrollWidth);
    grid_->update();
    ruler_->update();
    axis_->update();
}

void AudioWorkspaceLayout::scrollToAnchor() {
    scroll_->horizontalScrollBar()->setValue(
        scrollValueForAnchor(zoomAnchor_, geometry_.contentWidth, geometry_.scrollWidth));
}

} // namespace vessa
