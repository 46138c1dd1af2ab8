// Comparing painted images: the largest difference of one channel between two images of one
// size (256 when their sizes differ), after converting both to straight ARGB; and the box a
// painting covers on a plain ground.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace vessa::test {

inline int largestDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size()) return 256;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// The bounding box, in device pixels, of the pixels that differ from the ground colour.
inline QRect paintedBox(const QImage& image, QRgb ground) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != ground) box |= QRect(x, y, 1, 1);
    return box;
}

// The mean distance (0 to 255, the largest channel difference per pixel) of an image's pixels
// from one colour: how far a painting is from, say, the palette's highlight on the whole.
inline double meanDistanceTo(const QImage& image, QColor colour) {
    const QImage x = image.convertToFormat(QImage::Format_ARGB32);
    if (x.isNull() || x.width() * x.height() == 0) return 255;
    const QRgb c = colour.rgb();
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            sum += std::max({std::abs(qRed(p) - qRed(c)), std::abs(qGreen(p) - qGreen(c)), std::abs(qBlue(p) - qBlue(c))});
        }
    return sum / (double(x.width()) * x.height());
}

} // namespace vessa::test
