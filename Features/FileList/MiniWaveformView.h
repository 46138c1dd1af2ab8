// MiniWaveformView: the small waveform of a file-list row, drawn from the stored 100-value blob as
// thin upright strokes. The list's delegate paints rows without widgets, so the drawing is a
// static function; the widget wraps it for standalone use.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QLineF>
#include <QPixmap>
#include <QWidget>

#include <span>
#include <vector>

class QPainter;

namespace vessa {

class MiniWaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal floorLevel = 0.05; // silent stretches stay visible as short dots
    static constexpr qreal heightFactor = 0.8;
    static constexpr qreal lineWidth = 1.5;
    static constexpr qreal cellInset = 2;  // the row cell's left and right inset
    static constexpr QSize cellSize{90, 36};

    explicit MiniWaveformView(QWidget* parent = nullptr);
    MiniWaveformView(std::vector<float> samples, QColor color, QWidget* parent = nullptr);

    void setSamples(std::vector<float> samples);
    void setColor(QColor color);
    const std::vector<float>& samples() const { return samples_; }

    // A waveform blob as consecutive little-endian 32-bit floats; a trailing remainder of fewer
    // than 4 bytes is dropped.
    static std::vector<float> samplesFromBlob(const QByteArray& blob);
    // The strokes for a space of the given size, origin at 0, 0.
    static std::vector<QLineF> strokes(QSizeF size, std::span<const float> samples);
    static void paint(QPainter& painter, const QRectF& rect, std::span<const float> samples, const QColor& color);
    // A row's waveform cell: the blob's waveform inset 2 px left and right, or, without a blob or
    // with an empty one, the "waveform" symbol in `symbolColor` at 40 % (the list passes a neutral
    // colour: a placeholder, not a kind of sound).
    static void paintRowCell(QPainter& painter, const QRectF& cell, const QByteArray& blob, const QColor& waveColor,
                             const QColor& symbolColor);
    // The row cell without samples (paintRowCell of an empty blob) as an image of `cellSize`,
    // made once per colour and pixel ratio: every row still waiting for its waveform shows it.
    static QPixmap rowPlaceholder(const QColor& symbolColor, qreal ratio);

    QSize sizeHint() const override { return cellSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<float> samples_;
    QColor color_;
};

} // namespace vessa
