// The search bar's rules without widgets: which drop-down rows the current criteria, menu flags,
// tags, UCS tokens and history give (completionItems), what choosing a row does
// (handleItemSelection), and what Return, Escape, Backspace and Down on an empty field, the clear
// button and the text-change rule write. Every criteria write goes through the sink, one call per
// write, so the header's write sequence is exactly what these functions produce.
#pragma once

#include "DataModels/AudioTag.h"
#include "Features/SearchBar/CompletionItem.h"
#include "Features/SearchBar/CriteriaAccess.h"
#include "Features/SearchBar/SearchHistoryManager.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace vessa {

// The header's drop-down state.
struct CompletionMenuState {
    bool showCommandMenu = false;
    bool showHistoryMenu = false;
    int menuSelectionIndex = 0;

    bool visible() const { return showCommandMenu || showHistoryMenu; }
    bool operator==(const CompletionMenuState&) const = default;
};

class SearchCompletion {
public:
    static constexpr int kMaxTagRows = 10;

    // At most 10 tokens for a query, in catalogue order; none for an empty query.
    using UCSLookup = std::function<std::vector<UCSToken>(const QString& query)>;

    // Where actions write: the criteria, the history store's clear, the scope restore.
    struct Sink {
        CriteriaAccess criteria;
        std::function<void()> clearHistory;
        std::function<void(const SearchScope&)> onRestoreScope;
    };

    explicit SearchCompletion(UCSLookup ucsLookup = {});

    // The tag list in its order (by title); titles are lower-cased here, once per list.
    void setTags(const QList<AudioTag>& tags);
    const QList<AudioTag>& tags() const { return tags_; }
    void setHistory(std::vector<SearchHistoryEntry> entries) { history_ = std::move(entries); }
    const std::vector<SearchHistoryEntry>& history() const { return history_; }
    void setUCSLookup(UCSLookup lookup) { ucsLookup_ = std::move(lookup); }

    // The rows for these criteria and flags, in display order.
    std::vector<CompletionItem> completionItems(const SearchCriteria& criteria, const CompletionMenuState& menu) const;
    // The tag-picking rows alone (the walk over the cached titles).
    std::vector<CompletionItem> tagRows(const SearchCriteria& criteria, const QString& trimmedText) const;

    // ---- Actions ----
    static void handleItemSelection(const CompletionItem& item, Sink& sink, CompletionMenuState& menu);
    // Return: the highlighted row when the menu shows rows, else the sort reset and a new trigger.
    static void commit(const std::vector<CompletionItem>& rows, Sink& sink, CompletionMenuState& menu);
    // Escape: leaves either picking mode and closes the history.
    static void cancel(Sink& sink, CompletionMenuState& menu);
    // Backspace on the empty field: leaves picking, else removes the rightmost pill.
    static void handleBackspaceOnEmpty(Sink& sink, CompletionMenuState& menu);
    // Down on the empty field with the menu hidden (also the focus rule's final step).
    void openHistory(const SearchCriteria& criteria, CompletionMenuState& menu) const;
    bool canOpenHistory(const SearchCriteria& criteria) const;
    static void exitSelectingMode(Sink& sink, CompletionMenuState& menu);
    // The clear button: query parts go, filters, scope, connection and sort stay.
    static void clearAll(Sink& sink, CompletionMenuState& menu);
    // The header's rule for a change of criteria.text.
    static void textChanged(const SearchCriteria& criteria, CompletionMenuState& menu);

    // ---- What the header shows ----
    static QString placeholderText(const SearchCriteria& criteria);
    static bool showsClearButton(const SearchCriteria& criteria);
    // The tags and tokens in the one order that the pills show and Backspace walks.
    static std::vector<AudioTag> orderedTags(const SearchCriteria& criteria);
    static std::vector<UCSToken> orderedTokens(const SearchCriteria& criteria);

private:
    UCSLookup ucsLookup_;
    QList<AudioTag> tags_;
    std::vector<QString> lowerTitles_; // tags_[i].title.toLower()
    std::vector<SearchHistoryEntry> history_;
};

} // namespace vessa
