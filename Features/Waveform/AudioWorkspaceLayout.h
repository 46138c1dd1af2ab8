// AudioWorkspaceLayout: the frame of the preview pane's drawing. A horizontally scrolling body,
// zoom × the visible width wide, holds the pane's content under the grid lines of every channel
// band and of the time ticks, with the time ruler below it; the amplitude or frequency axis sits
// in a 32 px column to the right, outside the scrolling. It keeps no state of its own but the
// scroll position: every input change lays it out again.
#pragma once

#include "Features/Waveform/AudioDisplayMode.h"
#include "Features/Waveform/WorkspaceGeometry.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace vessa {

class AudioWorkspaceLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal defaultChannelSpacing = 2;

    explicit AudioWorkspaceLayout(QWidget* parent = nullptr);

    // The pane's drawing, sized to the body (content width × body height); the layout owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    void setDuration(double seconds);
    void setDisplayMode(AudioDisplayMode mode);
    void setChannelCount(int count);
    void setChannelSpacing(qreal spacing);
    // A change of zoom scrolls the body so that fraction `anchor` of it stays at that fraction
    // of the visible width.
    void setZoom(qreal zoomLevel, double anchor);

    double duration() const { return duration_; }
    AudioDisplayMode displayMode() const { return mode_; }
    qreal zoomLevel() const { return zoomLevel_; }
    double zoomAnchor() const { return zoomAnchor_; }
    const WorkspaceGeometry& workspaceGeometry() const { return geometry_; }
    // The time ticks of the ruler and the grid, for the duration and the content width.
    const std::vector<RulerTick>& rulerTicks() const { return ticks_; }
    // The font of the ruler's and the axis' labels.
    static QFont labelFont();
    // How far an axis label reaches above and below the y it is centred on.
    static qreal axisLabelHalfHeight();

    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* body() const { return body_; }          // content plus grid overlay
    QWidget* gridOverlay() const { return grid_; }
    QWidget* ruler() const { return ruler_; }
    QWidget* axisColumn() const { return axis_; }

    // The scroll value that puts fraction `anchor` of the content at the same fraction of the view.
    static int scrollValueForAnchor(double anchor, qreal contentWidth, qreal viewportWidth);

    // The secondary text colour at an opacity, for the grid, ruler and axis.
    QColor secondaryColor(qreal opacity) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void scrollToAnchor();
    void updateTicks();

    double duration_ = 0;
    AudioDisplayMode mode_ = AudioDisplayMode::waveform;
    int channelCount_ = 1;
    qreal channelSpacing_ = defaultChannelSpacing;
    qreal zoomLevel_ = 1;
    double zoomAnchor_ = 0;
    WorkspaceGeometry geometry_;
    std::vector<RulerTick> ticks_;

    QScrollArea* scroll_;
    QWidget* stack_;
    QWidget* body_;
    QWidget* grid_;
    QWidget* ruler_;
    QWidget* axis_;
    QPointer<QWidget> content_;
};

} // namespace vessa
