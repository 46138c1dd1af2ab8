// The result table's mouse selection rules and the selection it writes: a plain click selects one
// row (but leaves a multi-row selection alone so a drag can carry it), Shift selects the range
// from the anchor, Ctrl toggles one row. Pure functions over ids, so they are tested as tables.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace vessa {

struct RowClick {
    int64_t clickedId = 0;
    bool shift = false;
    bool command = false; // Ctrl on Linux
};

struct SelectionOutcome {
    QSet<qint64> selection;
    std::optional<int64_t> anchor;
    bool operator==(const SelectionOutcome&) const = default;
};

namespace RowSelection {
// `resultIds`: the loaded rows' ids in table order.
SelectionOutcome applyClick(std::span<const int64_t> resultIds, const QSet<qint64>& selection,
                            std::optional<int64_t> anchor, const RowClick& click);

// The focused id after the set changed from `before` to `after`: the clicked row when it was
// added, else the smallest added id; when the focused id left the set, the smallest remaining id
// (none for an empty set); otherwise unchanged.
std::optional<int64_t> deriveFocusedId(const QSet<qint64>& before, const QSet<qint64>& after,
                                       std::optional<int64_t> focused, std::optional<int64_t> clicked);

// "[SelDebug] count=5 first=[3, 5, 8]".
QString debugLine(const QSet<qint64>& selection);
} // namespace RowSelection

// The selected asset ids and the focused one. Owned by the main content view; the file list
// writes it, the preview pane and the inspector read it.
class SelectionState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QSet<qint64>& ids() const { return ids_; }
    std::optional<int64_t> focusedId() const { return focusedId_; }
    bool contains(int64_t id) const { return ids_.contains(id); }

    // Replaces the set and derives the focused id; `clicked` is the row a click added, if any.
    void setIds(QSet<qint64> ids, std::optional<int64_t> clicked = std::nullopt);
    void clear() { setIds({}); }

signals:
    void idsChanged();
    void focusedIdChanged();

private:
    QSet<qint64> ids_;
    std::optional<int64_t> focusedId_;
};

} // namespace vessa
