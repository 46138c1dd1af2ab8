/*
 * Turns the criteria and menu flags into drop-down rows, and turns keys and row choices into
 * criteria writes. Apart from the cached tags, history and UCS lookup it holds no state: the
 * criteria are reached through the sink and the menu flags are changed in the caller's struct. The
 * input mode decides first: in a picking mode the text filters tags or tokens, and in normal mode
 * it can open the history or the slash commands. Where an action ends with a new searchTrigger,
 * that write comes last or together with the values it belongs to.
 */
#include "Features/SearchBar/SearchCompletion.h"

#include <QCoreApplication>

#include <algorithm>

namespace vessa {

namespace {

// This class has no QObject tr, so the strings are looked up in the SearchHeaderView context and
// must be translated there.
QString tr(const char* text) { return QCoreApplication::translate("SearchHeaderView", text); }

// An engaged but empty collection counts as no audio search.
bool hasQueryVectors(const SearchCriteria& c) { return c.queryVectors && !c.queryVectors->empty(); }

} // namespace

SearchCompletion::SearchCompletion(UCSLookup ucsLookup) : ucsLookup_(std::move(ucsLookup)) {}

// tags_ and lowerTitles_ are read with the same index in tagRows, so they must be replaced
// together.
void SearchCompletion::setTags(const QList<AudioTag>& tags) {
    tags_ = tags;
    lowerTitles_.clear();
    lowerTitles_.reserve(std::size_t(tags_.size()));
    for (const AudioTag& tag : tags_) lowerTitles_.push_back(tag.title.toLower());
}

// Matches the query anywhere in the title, ignoring case. Tags already selected are skipped
// without counting towards kMaxTagRows, so the walk goes on until ten selectable matches are found
// or the list ends.
std::vector<CompletionItem> SearchCompletion::tagRows(const SearchCriteria& criteria, const QString& trimmedText) const {
    std::vector<CompletionItem> rows;
    if (trimmedText.isEmpty()) return rows;
    const QString query = trimmedText.toLower();
    const bool anySelected = !criteria.selectedTags.isEmpty();
    for (std::size_t i = 0; i < lowerTitles_.size() && rows.size() < std::size_t(kMaxTagRows); ++i) {
        if (!lowerTitles_[i].contains(query)) continue;
        const AudioTag& tag = tags_[qsizetype(i)];
        if (anySelected && criteria.selectedTags.contains(tag)) continue;
        rows.push_back(CompletionItem::tag(tag));
    }
    return rows;
}

// Rows depend on the mode and text and, for the history, on its flag. showCommandMenu is not
// consulted, so slash text yields command rows even while the menu is closed; commit therefore
// checks visible() as well.
std::vector<CompletionItem> SearchCompletion::completionItems(const SearchCriteria& criteria,
                                                              const CompletionMenuState& menu) const {
    const QString text = criteria.text.trimmed();
    std::vector<CompletionItem> rows;
    switch (criteria.inputMode) {
    case SearchInputMode::selectingTag: return tagRows(criteria, text);
    case SearchInputMode::selectingUCS:
        // The lookup cuts to 10 before the chosen tokens are dropped, so fewer rows can remain.
        if (ucsLookup_ && !text.isEmpty())
            for (UCSToken& token : ucsLookup_(text))
                if (!criteria.selectedUCS.contains(token)) rows.push_back(CompletionItem::ucs(std::move(token)));
        return rows;
    case SearchInputMode::normal: break;
    }
    if (menu.showHistoryMenu && text.isEmpty()) {
        // An empty history gives no rows at all rather than a clear row standing alone.
        if (history_.empty()) return rows;
        for (const SearchHistoryEntry& entry : history_) rows.push_back(CompletionItem::history(entry));
        rows.push_back(CompletionItem::clearHistory());
        return rows;
    }
    if (!text.startsWith(u'/')) return rows;
    // A lone "/" leaves an empty query, which lists each target except "all".
    const QString query = text.mid(1).toLower();
    for (const SearchTargetInfo& info : kSearchTargets) {
        if (info.target == SearchTarget::all) continue;
        // Command words are matched lower-cased; titles as shown (never lower-cased).
        if (query.isEmpty() || QString::fromLatin1(info.command).toLower().startsWith(query) || title(info.target).contains(query))
            rows.push_back(CompletionItem::command(info.target));
    }
    return rows;
}

// Each branch takes what it needs from item before its first criteria write, since a write can
// lead the listener to replace the rows that item may refer into.
void SearchCompletion::handleItemSelection(const CompletionItem& item, Sink& sink, CompletionMenuState& menu) {
    switch (item.kind()) {
    case CompletionItem::Kind::command: {
        const SearchTarget target = item.target();
        // These two commands switch the input mode and leave c.target as it was. The menu stays
        // open because the next rows to pick from are the tags or tokens themselves.
        if (target == SearchTarget::tag || target == SearchTarget::ucsId) {
            const SearchInputMode mode = target == SearchTarget::tag ? SearchInputMode::selectingTag : SearchInputMode::selectingUCS;
            sink.criteria.update([mode](SearchCriteria& c) {
                c.inputMode = mode;
                c.text.clear();
            });
            menu.showCommandMenu = true;
        } else {
            sink.criteria.update([target](SearchCriteria& c) {
                c.target = target;
                c.text.clear();
                c.inputMode = SearchInputMode::normal;
            });
            menu.showCommandMenu = false;
        }
        menu.menuSelectionIndex = 0;
        return;
    }
    case CompletionItem::Kind::tag: {
        const AudioTag tag = item.audioTag();
        sink.criteria.update([&tag](SearchCriteria& c) { c.selectedTags.insert(tag); });
        return exitSelectingMode(sink, menu);
    }
    case CompletionItem::Kind::ucs: {
        const UCSToken token = item.token();
        sink.criteria.update([&token](SearchCriteria& c) { c.selectedUCS.insert(token); });
        return exitSelectingMode(sink, menu);
    }
    case CompletionItem::Kind::history: {
        // The entry is changed in a copy and written with one set. The mode is forced to normal so
        // that no picking mode comes back, and the new UUID makes even an unchanged query count as
        // a new trigger.
        SearchCriteria restored = item.entry().criteria;
        restored.inputMode = SearchInputMode::normal;
        restored.searchTrigger = QUuid::createUuid();
        sink.criteria.set(restored);
        if (sink.onRestoreScope) sink.onRestoreScope(restored.scope);
        menu.showHistoryMenu = false;
        return;
    }
    case CompletionItem::Kind::clearHistory:
        if (sink.clearHistory) sink.clearHistory();
        menu.showHistoryMenu = false;
        menu.menuSelectionIndex = 0;
        return;
    }
}

void SearchCompletion::commit(const std::vector<CompletionItem>& rows, Sink& sink, CompletionMenuState& menu) {
    if (menu.visible() && !rows.empty()) {
        // The index can point past a list that has become shorter: index 7 with three rows selects
        // row 2. A visible menu without rows does not get here, so Return then starts a search.
        const int index = std::clamp(menu.menuSelectionIndex, 0, int(rows.size()) - 1);
        return handleItemSelection(rows[std::size_t(index)], sink, menu);
    }
    const SearchCriteria c = sink.criteria.get();
    const bool tokenTarget = c.target == SearchTarget::tag || c.target == SearchTarget::ucsId;
    // With a tag or ucsId target the sort is left alone, unless query vectors are present. The
    // trigger is written after the sort, so a search started by it sees the new order.
    if (!tokenTarget || hasQueryVectors(c)) {
        sink.criteria.update([](SearchCriteria& s) { s.sortOption = SortOption::bestMatch; });
        sink.criteria.update([](SearchCriteria& s) { s.isAscending = false; });
    }
    sink.criteria.update([](SearchCriteria& s) { s.searchTrigger = QUuid::createUuid(); });
}

// In a picking mode this clears the text and closes both menus. In normal mode only the history
// closes, and the text and the command flag stay.
void SearchCompletion::cancel(Sink& sink, CompletionMenuState& menu) {
    if (sink.criteria.get().inputMode != SearchInputMode::normal) exitSelectingMode(sink, menu);
    menu.showHistoryMenu = false;
}

// Removes one thing per press, from the right end of the pill row: audio search, then tokens, then
// tags, then the target. With a target, two tags and one token, four presses remove the token, the
// last tag, the first tag and the target. Only the audio removal writes a new searchTrigger here.
void SearchCompletion::handleBackspaceOnEmpty(Sink& sink, CompletionMenuState& menu) {
    const SearchCriteria c = sink.criteria.get();
    if (c.inputMode != SearchInputMode::normal) return exitSelectingMode(sink, menu);
    if (hasQueryVectors(c)) {
        sink.criteria.update([](SearchCriteria& s) {
            s.queryVectors.reset();
            s.similarAudioSource.reset();
            s.searchTrigger = QUuid::createUuid();
        });
        return;
    }
    if (!c.selectedUCS.isEmpty()) {
        // back() is valid because the set was just found non-empty, and its value is copied before
        // the temporary vector is destroyed.
        const UCSToken last = orderedTokens(c).back();
        sink.criteria.update([&last](SearchCriteria& s) { s.selectedUCS.remove(last); });
        return;
    }
    if (!c.selectedTags.isEmpty()) {
        const AudioTag last = orderedTags(c).back();
        sink.criteria.update([&last](SearchCriteria& s) { s.selectedTags.remove(last); });
        return;
    }
    if (c.target != SearchTarget::all) sink.criteria.update([](SearchCriteria& s) { s.target = SearchTarget::all; });
}

bool SearchCompletion::canOpenHistory(const SearchCriteria& c) const {
    return c.inputMode == SearchInputMode::normal && c.text.trimmed().isEmpty() && !history_.empty();
}

void SearchCompletion::openHistory(const SearchCriteria& criteria, CompletionMenuState& menu) const {
    if (!canOpenHistory(criteria)) return;
    menu.showCommandMenu = false;
    menu.showHistoryMenu = true;
    menu.menuSelectionIndex = 0;
}

// Text and mode change in one write, so no observer sees the picking text in normal mode.
void SearchCompletion::exitSelectingMode(Sink& sink, CompletionMenuState& menu) {
    sink.criteria.update([](SearchCriteria& c) {
        c.text.clear();
        c.inputMode = SearchInputMode::normal;
    });
    menu.showCommandMenu = false;
    menu.showHistoryMenu = false;
    menu.menuSelectionIndex = 0;
}

void SearchCompletion::clearAll(Sink& sink, CompletionMenuState& menu) {
    sink.criteria.update([](SearchCriteria& c) { c.text.clear(); });
    sink.criteria.update([](SearchCriteria& c) { c.target = SearchTarget::all; });
    sink.criteria.update([](SearchCriteria& c) { c.selectedTags.clear(); });
    sink.criteria.update([](SearchCriteria& c) { c.selectedUCS.clear(); });
    sink.criteria.update([](SearchCriteria& c) { c.queryVectors.reset(); });
    sink.criteria.update([](SearchCriteria& c) { c.similarAudioSource.reset(); });
    exitSelectingMode(sink, menu);
    // Written last, so that a search started by the trigger finds the criteria already cleared.
    sink.criteria.update([](SearchCriteria& c) { c.searchTrigger = QUuid::createUuid(); });
}

void SearchCompletion::textChanged(const SearchCriteria& c, CompletionMenuState& menu) {
    if (c.inputMode == SearchInputMode::normal) {
        menu.showCommandMenu = c.text.startsWith(u'/'); // untrimmed: a leading space keeps it closed
        if (!c.text.isEmpty()) menu.showHistoryMenu = false;
        return;
    }
    menu.showCommandMenu = true;
    // While picking, each text change moves the highlight back to the first row, since the rows
    // are filtered anew. Normal mode leaves the index as it is.
    menu.menuSelectionIndex = 0;
    menu.showHistoryMenu = false;
}

QString SearchCompletion::placeholderText(const SearchCriteria& c) {
    switch (c.inputMode) {
    case SearchInputMode::selectingTag: return c.selectedTags.isEmpty() ? tr("Select a tag...") : tr("Continue selecting tags...");
    case SearchInputMode::selectingUCS: return tr("Enter UCS Category...");
    case SearchInputMode::normal: break;
    }
    if (c.target != SearchTarget::all || !c.selectedTags.isEmpty()) return tr("Search within this scope...");
    return tr("Search... (Press ↓ for history, / for advanced filters)");
}

// Tests the parts that clearAll empties. Scope and filters do not count, because the button would
// leave them unchanged.
bool SearchCompletion::showsClearButton(const SearchCriteria& c) {
    return !c.text.isEmpty() || c.target != SearchTarget::all || !c.selectedTags.isEmpty() || !c.selectedUCS.isEmpty() ||
           hasQueryVectors(c);
}

// rebuildPills and handleBackspaceOnEmpty both use this order, which makes back() the rightmost
// tag pill.
std::vector<AudioTag> SearchCompletion::orderedTags(const SearchCriteria& c) {
    return {c.selectedTags.begin(), c.selectedTags.end()};
}

std::vector<UCSToken> SearchCompletion::orderedTokens(const SearchCriteria& c) {
    return {c.selectedUCS.begin(), c.selectedUCS.end()};
}

} // namespace vessa
