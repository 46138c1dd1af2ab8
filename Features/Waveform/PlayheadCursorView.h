// PlayheadCursorView: the red playhead marker over the lanes, a downward triangle that overhangs
// the lanes' top by 3 px and a 1 px line below it. It never takes the mouse, so selection drags
// pass through it.
#pragma once

#include <QWidget>

namespace vessa {

class PlayheadCursorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 10;
    static constexpr int overhang = 3;     // how far the triangle rises above the lanes
    static constexpr int triangleHeight = 9;

    explicit PlayheadCursorView(QWidget* parent = nullptr);

    // Centres the marker on x (parent coordinates) over a lane area starting at laneTop.
    void place(qreal x, int laneTop, int laneHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vessa
