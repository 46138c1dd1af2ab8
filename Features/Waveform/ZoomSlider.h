// ZoomSlider: the pane's zoom slider, 1 to 20 in hundredths, 100 px wide, faded to 60 % unless the
// pointer is over it, on a small panel of the window colour. (Fusion's groove is a shade of the
// window colour, so at 30 % over the waveform the slider could hardly be seen, the less so in the
// dark theme.)
#pragma once

#include <QSlider>

#include <functional>

class QGraphicsOpacityEffect;

namespace vessa {

class WaveformZoomModel;

class ZoomSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int stepsPerUnit = 100;
    static constexpr qreal idleOpacity = 0.6;

    explicit ZoomSlider(QWidget* parent = nullptr);

    qreal zoomLevel() const { return qreal(value()) / stepsPerUnit; }
    // Shows a zoom without emitting zoomLevelRequested.
    void showZoomLevel(qreal zoom);
    qreal opacity() const;

    // Two-way binding: the slider shows the model's zoom and moves it, anchored at the progress
    // `playerProgress` returns at that moment; hovering is mirrored into the model.
    void bind(WaveformZoomModel* model, std::function<double()> playerProgress);

signals:
    void zoomLevelRequested(qreal zoom);
    void hoveringChanged(bool hovering);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QGraphicsOpacityEffect* opacity_;
};

} // namespace vessa
