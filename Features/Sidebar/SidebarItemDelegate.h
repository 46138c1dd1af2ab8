// Paints every row of the sidebar list and hit-tests its small controls: the disclosure column
// of a folder row, and the title, star and "+" of a section header. Rows are drawn from the
// model's row and the view's state (selection from the navigation, the drop target's selected
// look, the insertion line), never from the list's own selection.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

#include "Features/Sidebar/SidebarDropController.h"
#include "Features/Sidebar/SidebarModel.h"
#include "Features/Sidebar/SidebarTextLines.h"

namespace vessa {

class SidebarRowMotion;

class SidebarItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // What the view knows about a row beyond the model.
    struct ViewState {
        std::function<bool(const SidebarModel::Row&)> isSelected;
        std::function<std::optional<FolderDropState>()> dropState;
        // Whether a header's section shows starred folders only.
        std::function<bool(SidebarModel::Section)> isStarActive;
        // The rows' motion after a change (none: rows stand still).
        const SidebarRowMotion* motion = nullptr;
    };
    enum class HeaderPart { none, title, star, add };

    SidebarItemDelegate(SidebarModel& model, ViewState state, QObject* parent = nullptr);

    static constexpr int rowHeight = 24;
    static constexpr int heightOf(SidebarModel::Kind kind) {
        return kind == SidebarModel::Kind::header ? 28 : kind == SidebarModel::Kind::starredEmpty ? 52 : rowHeight;
    }
    // Where a folder row's icon starts: indentation (level × 8) plus the disclosure column
    // (12 at level 0, 18 below).
    static int iconX(int level) { return level * 8 + (level == 0 ? 12 : 18); }
    static QRect disclosureRect(const QRect& row, int level) {
        return {row.left() + level * 8, row.top(), level == 0 ? 12 : 18, row.height()};
    }
    // The header's controls from the trailing end: 4 px closing space, "+", star.
    static QRect headerAddRect(const QRect& row) { return {row.right() - 4 - 24 + 1, row.top(), 24, row.height()}; }
    static QRect headerStarRect(const QRect& row, bool hasAdd) {
        const QRect add = headerAddRect(row);
        return {(hasAdd ? add.left() : add.right() + 1) - 24, row.top(), 24, row.height()};
    }
    // The title button spans the title and its chevron; the space after it is inert.
    static QRect headerTitleRect(const QRect& row, int titleTextWidth) {
        return {row.left(), row.top(), 12 + titleTextWidth + 6 + 10, row.height()};
    }
    static HeaderPart headerPartAt(const QRect& row, const QPoint& point, SidebarModel::Section section, int titleTextWidth);
    // Name colours: red when unavailable, then gold when starred, then primary (0.9 unselected).
    static QColor nameColor(const FlatSidebarFolderItem& item, bool selected, const QPalette& palette);
    static QString countText(std::int64_t count) { return QString::number(count); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The header star's help text.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The symbol as Symbols::icon(symbol).paint() would draw it into `rect` on the painter's device,
    // from a pixmap kept for the process per symbol, tint, size and device pixel ratio: a row
    // repaints its icon without looking up the theme or rendering the shape again.
    static void paintSymbol(QPainter* painter, const QString& symbol, const QRect& rect);
    // A folder's disclosure triangle or a header's chevron about `centre`, turned `turn` of a
    // quarter clockwise from pointing right. At rest (0 or 1) on whole pixels it is blended from
    // a pixmap kept for the process per shape, state, colour and ratio; while turning it is drawn.
    enum class TurningShape { disclosure, chevron };
    // The selected look of a row: a band inset 6 px at both ends with corners of 4, antialiased.
    static void paintSelectionBand(QPainter* painter, const QRect& row, const QColor& fill);
    static void paintTurningShape(QPainter* painter, TurningShape shape, QPointF centre, double turn, const QColor& color);
    // The rows' texts, laid out once per text and font for this view (GUI thread only, as
    // painting is): elided names, advances and every draw of a name, count or title.
    const SidebarTextLines& texts() const { return texts_; }

signals:
    // A left press on a row outside its controls: the row to select.
    void rowPressed(int row);
    void disclosureClicked(std::int64_t folderId);
    void headerTitleClicked(SidebarModel::Section section);
    void headerStarClicked(SidebarModel::Section section);
    void headerAddClicked(SidebarModel::Section section);

private:
    void paintFolderContent(QPainter* painter, const QRect& rect, const SidebarModel::Row& row, bool selected,
                            const QPalette& palette) const;
    void paintHeader(QPainter* painter, const QRect& rect, const SidebarModel::Row& row, const QPalette& palette) const;

    void paintContent(QPainter* painter, const QRect& rect, int x, const QString& symbol, const QString& name,
                      const QColor& nameColor, std::optional<std::int64_t> count, bool selected,
                      const QPalette& palette) const;

    SidebarModel& model_;
    ViewState state_;
    SidebarTextLines texts_;
    // The painted device's logical dpi for the row being painted (the texts' fonts are its).
    mutable int paintDpi_ = 0;
};

} // namespace vessa
