/*
 * Paints the sidebar's rows and turns left presses on their controls into signals. paint() fetches
 * the row by index, applies the motion frame and branches on the row's kind; selection, drop
 * target and star filter come from optional callbacks in the view state. Symbols and resting
 * triangles or chevrons are drawn once into two shared pixmap caches and copied from there
 * afterwards. paint() also stores the device's resolution, which the text calls below it rely on.
 * The mouse and tooltip handlers use the same rectangle functions as the painting, so controls
 * react where they are drawn.
 */
#include "Features/Sidebar/SidebarItemDelegate.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "DesignSystem/RoundedPanel.h"
#include "DesignSystem/Symbols.h"
#include "Features/Sidebar/SidebarMotion.h"

namespace vessa {

namespace {

// Logical pixels. For content that starts at x = 12 the icon covers 12 to 27 and the name begins
// at 34.
constexpr int kIconSize = 16;
constexpr int kSpacing = 6;

// The muted colour for headers, counts, triangles and, thinned out, the selection band.
QColor secondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// Scales the alpha the colour already has instead of replacing it: 0.5 thinned by 0.15 gives
// 0.075. A palette colour that is translucent by itself therefore stays in proportion.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The filled form of a symbol when the table has one.
QString symbolName(const QString& name, bool selected) {
    if (!selected) return name;
    // Read once, at the first selected row, and kept for the life of the process.
    static const QStringList known = Symbols::names();
    const QString filled = name + QStringLiteral(".fill");
    return known.contains(filled) ? filled : name;
}

// What a symbolic icon's engine tints with: the painted widget's palette, else the application's.
QColor deviceTint(const QPaintDevice* device) {
    // The type test makes the cast valid: a painter may also stand on a pixmap or have no device,
    // and then the application's palette is used.
    const QPalette palette = device && device->devType() == QInternal::Widget
                                 ? static_cast<const QWidget*>(device)->palette()
                                 : QGuiApplication::palette();
    return Symbols::tintColor(palette, QIcon::Normal);
}

// A resize passes through many widths (and a theme change brings new tints); past this many
// entries a cache starts again.
constexpr qsizetype kMaxKept = 2048;

// Holds what the cached pixels depend on. A new input to the drawing in paintSymbol() must be
// added here and to the hash, or a pixmap made for other conditions would be shown.
struct SymbolKey {
    QString symbol;
    QRgb tint;
    QSize side;
    qreal ratio;
    bool operator==(const SymbolKey&) const = default;
};
// Built from the same fields as the comparison, as QHash needs: equal keys must hash alike.
size_t qHash(const SymbolKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.symbol, key.tint, key.side.width(), key.side.height(), key.ratio);
}

// One cache for all delegates, filled on demand. There is no lock, so it belongs to the GUI
// thread, where widgets are painted.
QHash<SymbolKey, QPixmap>& keptSymbols() {
    static QHash<SymbolKey, QPixmap> kept;
    return kept;
}

// A kept pixmap can be copied unchanged only under a plain shift by whole units. A row gliding at
// dy = 3.5 fails this and is drawn as a shape, since a pixmap put between pixels would blur; at dy
// = 3 it passes.
bool onWholePixels(const QPainter& painter) {
    const QTransform& transform = painter.transform();
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx()) &&
           transform.dy() == std::floor(transform.dy());
}

// Shared by selected rows and by a row that a drop would go into, so the two look the same.
void paintSelection(QPainter* painter, const QRect& rect, const QPalette& palette) {
    SidebarItemDelegate::paintSelectionBand(painter, rect, withAlpha(secondary(palette), 0.15));
}

// The disclosure triangle and the header chevron: right-pointing when closed, turned a quarter
// clockwise (down) when open, drawn about `centre`. `turn` runs 0..1 (a spring may pass 1 a little).
void drawTurningShape(QPainter& painter, SidebarItemDelegate::TurningShape shape, QPointF centre, double turn,
                      const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the centre before rotating makes the shape turn about itself, not about
    // the painter's corner.
    painter.translate(centre);
    painter.rotate(90 * turn);
    if (shape == SidebarItemDelegate::TurningShape::disclosure) {
        QPolygonF triangle;
        // The tip at (3, 0) points right. As y grows downwards, a turn of 90 degrees takes it to
        // (0, 3), which points down.
        triangle << QPointF(-3, -3) << QPointF(3, 0) << QPointF(-3, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(triangle);
    } else {
        QPolygonF chevron;
        // Half as wide as the triangle and left open, because it is stroked rather than filled.
        chevron << QPointF(-1.5, -3) << QPointF(1.5, 0) << QPointF(-1.5, 3);
        painter.setPen(QPen(color, 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(chevron);
    }
    painter.restore();
}

// A flag is enough for the turn because only the two resting positions are cached; angles in
// between would fill the cache with pixmaps used once.
struct ShapeKey {
    SidebarItemDelegate::TurningShape shape;
    bool open;
    QRgb color;
    QPointF offset; // the centre's place within its pixel
    qreal ratio;
    bool operator==(const ShapeKey&) const = default;
};
size_t qHash(const ShapeKey& key, size_t seed = 0) {
    return qHashMulti(seed, int(key.shape), key.open, key.color, key.offset.x(), key.offset.y(), key.ratio);
}

QHash<ShapeKey, QPixmap>& keptShapes() {
    static QHash<ShapeKey, QPixmap> kept;
    return kept;
}

} // namespace

void SidebarItemDelegate::paintSelectionBand(QPainter* painter, const QRect& row, const QColor& fill) {
    // Inset by 6 on both sides, so a row 200 wide gets a band 188 wide.
    const QRect band = row.adjusted(6, 0, -6, 0);
    // On whole pixels the band is blended from the rounded panel's kept fill of its size and
    // colour; a row gliding between pixels fills the shape itself.
    if (onWholePixels(*painter)) return RoundedPanel::paint(*painter, band, {4, fill, QColor()});
    QPainterPath shape;
    shape.addRoundedRect(QRectF(band), 4, 4);
    painter->fillPath(shape, fill);
}

void SidebarItemDelegate::paintTurningShape(QPainter* painter, TurningShape shape, QPointF centre, double turn,
                                            const QColor& color) {
    // Exact comparison is intended: a spring at 0.999 is still moving and is drawn directly, while
    // a plain open or closed flag converts to exactly 1 or 0.
    const bool atRest = turn == 0.0 || turn == 1.0;
    if (!atRest || !onWholePixels(*painter)) return drawTurningShape(*painter, shape, centre, turn, color);
    // At rest, from a pixmap kept per shape, state, colour, sub-pixel place and ratio: the shape
    // is the same on every row and repaint. The pixmap's box holds the shape's 6 × 6 and its pen.
    constexpr int kHalf = 6;
    // A centre at (18, 14.5) gives the origin (12, 8) and the place (6, 6.5) within the box. The
    // origin is whole, so the copy lands on whole units, and the half unit is kept in the key
    // instead.
    const QPoint origin(int(std::floor(centre.x())) - kHalf, int(std::floor(centre.y())) - kHalf);
    const QPointF inside = centre - QPointF(origin);
    const QPaintDevice* device = painter->device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const ShapeKey key{shape, turn == 1.0, color.rgba(), inside, ratio};
    auto& kept = keptShapes();
    auto found = kept.constFind(key);
    if (found == kept.cend()) {
        // Sized in device pixels: a 12 × 12 box at ratio 2 becomes 24 × 24, and the ratio set next
        // lets the drawing go on in logical units.
        QPixmap drawn(QSize(2 * kHalf, 2 * kHalf) * ratio);
        drawn.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, so it has to be cleared before a shape is blended
        // onto it.
        drawn.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the pixmap is copied into the cache.
            QPainter onto(&drawn);
            drawTurningShape(onto, shape, inside, turn, color);
        }
        // Emptied before the insert, not after it, because clearing would invalidate the iterator
        // used below.
        if (kept.size() >= kMaxKept) kept.clear();
        found = kept.insert(key, drawn);
    }
    painter->drawPixmap(origin, *found);
}

// Works like the resting shapes: look up by key, draw on a miss, then copy at the rectangle's
// corner. The pixmap is made at the rectangle's size and the device's ratio, so nothing is scaled
// when it is drawn.
void SidebarItemDelegate::paintSymbol(QPainter* painter, const QString& symbol, const QRect& rect) {
    const QPaintDevice* device = painter->device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const QColor tint = deviceTint(device);
    const SymbolKey key{symbol, tint.rgba(), rect.size(), ratio};
    auto& kept = keptSymbols();
    auto found = kept.constFind(key);
    if (found == kept.cend()) {
        // Drawn by the icon itself onto clear pixels, so the pixmap holds exactly what it would
        // blend onto the row; on a pixmap the engine tints with the application's palette, so a
        // symbolic shape takes the device's tint afterwards.
        QPixmap drawn(rect.size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        {
            QPainter onto(&drawn);
            Symbols::icon(symbol).paint(&onto, QRect(QPoint(0, 0), rect.size()));
        }
        // Icons that are not symbolic keep their own colours. Their key still includes the tint,
        // so a palette change draws them again with the same result.
        if (Symbols::isSymbolic(symbol)) drawn = Symbols::tinted(drawn, tint);
        if (kept.size() >= kMaxKept) kept.clear();
        found = kept.insert(key, drawn);
    }
    // The painter's opacity takes effect here, which is why the pixmap is kept at full strength
    // and the key has no opacity.
    painter->drawPixmap(rect.topLeft(), *found);
}

// Icon, name (elided) and count from x on.
void SidebarItemDelegate::paintContent(QPainter* painter, const QRect& rect, int x, const QString& symbol,
                                       const QString& name, const QColor& nameColor, std::optional<std::int64_t> count,
                                       bool selected, const QPalette& palette) const {
    // The added 1 makes up for the centre of an even height being rounded down: in a row from 0 to
    // 27 the centre is 13 and the icon covers 6 to 21, with 6 free on both sides.
    const QRect iconRect(rect.left() + x, rect.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize);
    painter->save();
    painter->setOpacity(selected ? 1.0 : 0.9);
    paintSymbol(painter, symbolName(symbol, selected), iconRect);
    painter->restore();
    // The right edge moves inwards as things are placed. In a row from 0 to 199 it starts at 187;
    // a count 20 wide moves it to 161, which leaves a name starting at 34 a width of 127.
    int right = rect.right() - 12;
    if (count) {
        QFont caption = painter->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        painter->save();
        painter->setFont(caption);
        painter->setPen(secondary(palette));
        const QString text = countText(*count);
        // Measured after the caption font is set and with the same resolution as the drawing, so
        // the rectangle fits the text.
        const int width = texts_.advance(text, painter->font(), paintDpi_);
        texts_.draw(*painter, QRect(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter | Qt::AlignRight, text,
                    false, paintDpi_);
        painter->restore();
        right -= width + kSpacing;
    }
    const int nameLeft = iconRect.right() + 1 + kSpacing;
    // In a very narrow sidebar the count can reach past the name's start; the width is then 0
    // instead of negative.
    const QRect nameRect(nameLeft, rect.top(), std::max(0, right - nameLeft), rect.height());
    painter->setPen(nameColor);
    texts_.draw(*painter, nameRect, Qt::AlignVCenter | Qt::AlignLeft, name, true, paintDpi_);
}

SidebarItemDelegate::SidebarItemDelegate(SidebarModel& model, ViewState state, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), state_(std::move(state)) {}

// Unavailable wins over favourite, so a starred folder whose directory is missing shows red.
// Neither colour changes with selection; only the ordinary one does.
QColor SidebarItemDelegate::nameColor(const FlatSidebarFolderItem& item, bool selected, const QPalette& palette) {
    if (item.isUnavailable) return QColor(255, 59, 48);
    if (item.isFavorite) return QColor::fromRgbF(0.85f, 0.64f, 0.03f, 1.0f);
    const QColor primary = palette.color(QPalette::WindowText);
    return selected ? primary : withAlpha(primary, 0.9);
}

// The buttons are tested before the title, so where a long title runs under them the press goes to
// the button. titleTextWidth has to be measured in the bold header font, or the title's area would
// not match what is drawn.
SidebarItemDelegate::HeaderPart SidebarItemDelegate::headerPartAt(const QRect& row, const QPoint& point,
                                                                  SidebarModel::Section section, int titleTextWidth) {
    if (!row.contains(point)) return HeaderPart::none;
    const bool hasStar = section == SidebarModel::Section::localFolders;
    if (headerAddRect(row).contains(point)) return HeaderPart::add;
    if (hasStar && headerStarRect(row, true).contains(point)) return HeaderPart::star;
    if (headerTitleRect(row, titleTextWidth).contains(point)) return HeaderPart::title;
    return HeaderPart::none;
}

namespace {

// Used for both drawing and hit testing, which keeps the clickable title as wide as the painted
// one.
QFont headerFont(QFont font) {
    font.setBold(true);
    return font;
}

} // namespace

// 200 stands in when the option carries no width yet; the height depends on the kind of row alone.
QSize SidebarItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width() > 0 ? option.rect.width() : 200, heightOf(model_.rowAt(index.row()).kind)};
}

// Does not call the base class, so selection and drop marks appear only where the code below draws
// them.
void SidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& row = model_.rowAt(index.row());
    const QPalette& palette = option.palette;
    const QRect rect = option.rect;
    // Asked once per row: a widget answers it from its screen.
    paintDpi_ = painter->device() ? painter->device()->logicalDpiY() : 0;
    // The view uses one painter for many rows: without the matching restore, this row's shift,
    // opacity and font would carry over to the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(option.font);
    if (state_.motion) {
        const auto frame = state_.motion->frame(index.row());
        // A fractional shift here makes the band and the triangles take their direct drawing path
        // instead of the cached one.
        painter->translate(0, frame.dy);
        painter->setOpacity(frame.opacity);
    }
    switch (row.kind) {
    case SidebarModel::Kind::header:
        paintHeader(painter, rect, row, palette);
        break;
    case SidebarModel::Kind::starredEmpty: {
        painter->setPen(secondary(palette));
        // Both texts share this rectangle, one held to its top and the other to its bottom, so the
        // row's height alone sets the gap between them.
        const QRect text = rect.adjusted(12, 8, -12, -8);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, tr("No starred folders yet"));
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        painter->setFont(caption);
        painter->setPen(withAlpha(secondary(palette), 0.7));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
                          tr("Right-click a folder and choose “Star Folder” to add it here."));
        break;
    }
    case SidebarModel::Kind::smart: {
        const bool selected = state_.isSelected && state_.isSelected(row);
        if (selected) paintSelection(painter, rect, palette);
        // Smart rows take their colour here because nameColor() needs a folder item.
        QColor primary = palette.color(QPalette::WindowText);
        paintContent(painter, rect, 12, row.symbol, row.title, selected ? primary : withAlpha(primary, 0.9), row.count,
                     selected, palette);
        break;
    }
    case SidebarModel::Kind::collection:
    case SidebarModel::Kind::local:
        paintFolderContent(painter, rect, row, state_.isSelected && state_.isSelected(row), palette);
        break;
    }
    painter->restore();
}

// Draws from back to front: band, triangle, content, insertion line. The row's look combines its
// own selection with the shared drop state, which matters only when it names this row's id.
void SidebarItemDelegate::paintFolderContent(QPainter* painter, const QRect& rect, const SidebarModel::Row& row,
                                             bool selected, const QPalette& palette) const {
    const auto drop = state_.dropState ? state_.dropState() : std::nullopt;
    const bool dropTarget = drop && drop->targetId == row.item.id;
    const DropIntent intent = dropTarget ? drop->intent : DropIntent::insertInside;
    // A drop into the row shows the selected look; between rows a line instead.
    const bool looksSelected = selected || (dropTarget && intent == DropIntent::insertInside);
    if (looksSelected) paintSelection(painter, rect, palette);
    const int level = row.item.level;
    if (row.item.hasChildren) {
        // Without motion the flag becomes exactly 0 or 1, so the triangle comes from the cache.
        const double turn = state_.motion ? state_.motion->folderTurn(row.item.id, row.isExpanded) : row.isExpanded;
        const QRect column = disclosureRect(rect, level);
        // The centre lies 3 from the column's left edge for a root and 9 from it for deeper
        // levels. The 0.5 makes up for the integer centre of an even height.
        const QPointF centre(column.left() + (level == 0 ? 0 : 6) + 3, column.center().y() + 0.5);
        paintTurningShape(painter, TurningShape::disclosure, centre, turn, secondary(palette));
    }
    paintContent(painter, rect, iconX(level), row.symbol, row.item.name, nameColor(row.item, looksSelected, palette),
                 row.count, looksSelected, palette);
    // Comes last so that the line lies over the content. It stays within the row: for a row from
    // 28 to 55 it is at 28 for above and at 55 for below.
    if (dropTarget && intent != DropIntent::insertInside) {
        const int y = intent == DropIntent::insertAbove ? rect.top() : rect.bottom();
        painter->fillRect(QRect(rect.left(), y, rect.width(), 1), palette.color(QPalette::Highlight));
    }
}

void SidebarItemDelegate::paintHeader(QPainter* painter, const QRect& rect, const SidebarModel::Row& row,
                                      const QPalette& palette) const {
    painter->setFont(headerFont(painter->font()));
    painter->setPen(secondary(palette));
    // Has to follow setFont(): the chevron is placed from this width, and the regular font would
    // give a different one.
    const int titleWidth = texts_.advance(row.title, painter->font(), paintDpi_);
    const QRect title(rect.left() + 12, rect.top(), titleWidth, rect.height());
    texts_.draw(*painter, title, Qt::AlignVCenter | Qt::AlignLeft, row.title, false, paintDpi_);
    // The chevron points right when closed and turns a quarter clockwise (down) when open.
    const bool open = model_.isSectionExpanded(row.section);
    const double turn = state_.motion ? state_.motion->sectionTurn(row.section, open) : open;
    // With a title 60 wide in a row starting at 0, the title ends at 71 and the chevron's centre
    // is at 81.
    paintTurningShape(painter, TurningShape::chevron, QPointF(title.right() + kSpacing + 4, rect.center().y() + 0.5), turn,
                      withAlpha(secondary(palette), 0.8));

    const QRect add = headerAddRect(rect);
    // The symbol is 4 smaller than the button's rectangle on each side, while headerPartAt() tests
    // the whole rectangle, so a press beside the plus still counts.
    paintSymbol(painter, QStringLiteral("plus"), add.adjusted(4, 4, -4, -4));
    if (row.section == SidebarModel::Section::localFolders) {
        const bool active = state_.isStarActive && state_.isStarActive(row.section);
        // The same section test and rectangle appear in headerPartAt() and helpEvent(); all three
        // have to change together.
        const QRect star = headerStarRect(rect, true).adjusted(4, 4, -4, -4);
        if (active) {
            QPainterPath tint;
            // Grows the shrunken star by 2, so the tint reaches beyond the symbol but stays 2
            // inside the button's rectangle.
            tint.addRoundedRect(QRectF(star.adjusted(-2, -2, 2, 2)), 4, 4);
            painter->fillPath(tint, QColor::fromRgbF(1.0f, 0.8f, 0.0f, 0.15f));
        }
        paintSymbol(painter, active ? QStringLiteral("star.fill") : QStringLiteral("star"), star);
    }
}

// Only the star button has its own tooltip; other places fall through to the base class.
bool SidebarItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (index.isValid()) {
        const auto& row = model_.rowAt(index.row());
        if (row.kind == SidebarModel::Kind::header && row.section == SidebarModel::Section::localFolders &&
            headerStarRect(option.rect, true).contains(event->pos())) {
            const bool active = state_.isStarActive && state_.isStarActive(row.section);
            // The text names the opposite of the current filter, that is, what the button offers.
            QToolTip::showText(event->globalPos(), active ? tr("Show all folders") : tr("Show starred folders"), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// True means the event was used up by a control, false leaves it to the view. Second clicks and
// releases on a control also return true, without a signal, so the view does not treat them as
// clicks on the row.
bool SidebarItemDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    // Valid only after the type check above, since the three types that pass it arrive as mouse
    // events.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !index.isValid()) return false;
    const auto& row = model_.rowAt(index.row());
    const QPoint point = mouse->position().toPoint();
    // Each press is one click; the double-click event that follows a second press is not another.
    const bool isClick = type == QEvent::MouseButtonPress;
    if (row.kind == SidebarModel::Kind::header) {
        // The title is measured again here without the resolution stored by paint(), because a
        // press does not come during painting.
        const HeaderPart part =
            headerPartAt(option.rect, point, row.section, texts_.advance(row.title, headerFont(option.font)));
        // The empty part of a header is no control, so its presses are left to the view.
        if (part == HeaderPart::none) return false;
        if (isClick) {
            if (part == HeaderPart::title) emit headerTitleClicked(row.section);
            if (part == HeaderPart::star) emit headerStarClicked(row.section);
            if (part == HeaderPart::add) emit headerAddClicked(row.section);
        }
        return true;
    }
    // Tests hasChildren just as the painting does: in a leaf row the empty triangle column belongs
    // to the row, and a press there goes on to rowPressed.
    if ((row.kind == SidebarModel::Kind::collection || row.kind == SidebarModel::Kind::local) && row.item.hasChildren &&
        disclosureRect(option.rect, row.item.level).contains(point)) {
        if (isClick) emit disclosureClicked(row.item.id);
        return true;
    }
    // Reports the press and still returns false, so the view handles it too. Rows without a
    // navigation target send nothing.
    if (type == QEvent::MouseButtonPress && row.navigation) emit rowPressed(index.row());
    return false;
}

} // namespace vessa
