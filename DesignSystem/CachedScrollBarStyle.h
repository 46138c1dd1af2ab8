// Scroll bars drawn from cached images. The base style paints a bar's groove and buttons, and its
// slider, into images kept in the process's pixmap cache by size, state and colours; a paint of
// the bar (every scroll step, every repaint of the list under it, the first frame of each new
// window) then copies them. Painting the bar directly cost more than the rest of a list's first
// frame: each of its long gradients and lines is one fill the raster engine splits over the
// thread pool and waits for.
#pragma once

#include <QProxyStyle>

class QAbstractScrollArea;

namespace vessa {

class CachedScrollBarStyle : public QProxyStyle {
public:
    // Takes ownership of `base`, as every proxy style does.
    explicit CachedScrollBarStyle(QStyle* base);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    // One style for the process, over a style of the application's kind made for it.
    static QStyle* shared();
    // Gives the area's two scroll bars the shared style.
    static void applyTo(QAbstractScrollArea* area);
};

} // namespace vessa
