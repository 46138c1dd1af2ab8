// The corner radii of the shared shapes (rows, pills, fields, banners).
#pragma once

#include <QPainterPath>
#include <QRectF>

namespace vessa {

struct AppCorner {
    static constexpr qreal small = 4;  // property rows, filter items, sidebar items, chips
    static constexpr qreal medium = 6; // the search bar's pills
    static constexpr qreal large = 10; // the search field's background, banners

    static QPainterPath shape(const QRectF& rect, qreal radius) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        return path;
    }
};

} // namespace vessa
