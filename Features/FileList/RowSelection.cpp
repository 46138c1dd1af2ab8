/*
 * Works out what a mouse click does to a set of selected ids and which id then has the focus. The
 * functions in RowSelection keep no state: the caller hands in the selection and the anchor and
 * stores the ones it gets back. SelectionState holds the current set and focused id; its setIds
 * compares the old and new sets through deriveFocusedId and then signals what changed.
 */
#include "Features/FileList/RowSelection.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vessa {

namespace RowSelection {

SelectionOutcome applyClick(std::span<const int64_t> resultIds, const QSet<qint64>& selection,
                            std::optional<int64_t> anchor, const RowClick& click) {
    const int64_t id = click.clickedId;
    if (click.shift && anchor) {
        const auto anchorAt = std::ranges::find(resultIds, *anchor);
        const auto clickedAt = std::ranges::find(resultIds, id);
        if (anchorAt != resultIds.end() && clickedAt != resultIds.end()) {
            // The anchor can lie below the clicked row, so the two positions are ordered first.
            // With rows 7, 3, 9, 4, anchor 4 and a click on 3, the range is 3, 9, 4.
            const auto [low, high] = std::minmax(anchorAt, clickedAt);
            QSet<qint64> range;
            range.reserve(qsizetype(high - low + 1) + (click.command ? selection.size() : 0));
            for (auto it = low; it <= high; ++it) range.insert(*it);
            if (click.command) range.unite(selection);
            return {std::move(range), anchor};
        }
        // Without both ends among the loaded rows there is no range; the click then selects its
        // row alone and becomes the new anchor.
        return {QSet<qint64>{id}, id};
    }
    if (click.command) {
        QSet<qint64> toggled = selection;
        if (!toggled.remove(id)) toggled.insert(id);
        return {std::move(toggled), id};
    }
    if (selection.contains(id)) {
        if (selection.size() >= 2) return {selection, anchor};
        return {selection, id};
    }
    return {QSet<qint64>{id}, id};
}

std::optional<int64_t> deriveFocusedId(const QSet<qint64>& before, const QSet<qint64>& after,
                                       std::optional<int64_t> focused, std::optional<int64_t> clicked) {
    std::optional<int64_t> smallestAdded;
    // A QSet has no defined order, so the smallest id is taken to get the same focus every time.
    for (qint64 id : after)
        if (!before.contains(id) && (!smallestAdded || id < *smallestAdded)) smallestAdded = id;
    if (smallestAdded) {
        if (clicked && after.contains(*clicked) && !before.contains(*clicked)) return clicked;
        return smallestAdded;
    }
    if (focused && !after.contains(*focused)) {
        if (after.isEmpty()) return std::nullopt;
        return *std::ranges::min_element(after);
    }
    return focused;
}

QString debugLine(const QSet<qint64>& selection) {
    std::vector<qint64> smallest;
    // The kept ids stay ascending, so back() is the one to replace: 9, 5, 3 become 3, 5, 9, and a
    // following 8 replaces the 9.
    for (qint64 id : selection) {
        // Three smallest without sorting a selection of 100k.
        if (smallest.size() < 3) {
            smallest.push_back(id);
            std::ranges::sort(smallest);
        } else if (id < smallest.back()) {
            smallest.back() = id;
            std::ranges::sort(smallest);
        }
    }
    QStringList parts;
    for (qint64 id : smallest) parts.append(QString::number(id));
    return QStringLiteral("[SelDebug] count=%1 first=[%2]").arg(selection.size()).arg(parts.join(QStringLiteral(", ")));
}

} // namespace RowSelection

void SelectionState::setIds(QSet<qint64> ids, std::optional<int64_t> clicked) {
    if (ids == ids_) return;
    // Needs both sets, so it runs before ids_ is overwritten; both members are set before either
    // signal, so a slot sees a matching pair.
    const std::optional<int64_t> focused = RowSelection::deriveFocusedId(ids_, ids, focusedId_, clicked);
    ids_ = std::move(ids);
    const bool focusChanged = focused != focusedId_;
    focusedId_ = focused;
    emit idsChanged();
    if (focusChanged) emit focusedIdChanged();
}

} // namespace vessa
