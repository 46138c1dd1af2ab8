// A channel's spectrogram mask as the pane draws it: coverage 255 - v in an alpha plane, tinted
// once with the lane colour, then scaled smoothly into the lane, reading only the source columns
// that fall in the exposed strip.
#pragma once

#include "Services/Visualize/AudioVisualProcessor.h"

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace vessa {

// Empty (null) for a mask without columns.
QImage spectrogramImage(const SpectrogramMask& mask, const QColor& tint);

void drawSpectrogramLane(QPainter& painter, const QRectF& lane, const QImage& image, const QRectF& exposed);

} // namespace vessa
