// What the All Tags page derives from one tagsWithCount list, computed once per list: each
// tag's index letter (pinyinInitial), its collation key (the current locale, case-insensitive,
// accents counting, digit runs by value) and its case-folded title. A redraw then only filters,
// groups and sorts indices into sections. Core code: no widgets.
#pragma once

#include "DataModels/AudioTag.h"
#include "Features/Tags/TagSortOption.h"

#include <QList>
#include <QString>

#include <string>
#include <vector>

namespace vessa {

class TagGridIndex {
public:
    // One section of the grid: its index letter (empty in the count orders, which have no
    // headers) and its entries as indices into tags().
    struct Section {
        QString letter;
        std::vector<int> entries;
    };

    TagGridIndex() = default;
    explicit TagGridIndex(QList<TagWithCount> tags);

    const QList<TagWithCount>& tags() const { return tags_; }
    const QString& letterOf(int entry) const { return entries_[std::size_t(entry)].letter; }

    // Entries whose title contains the text ignoring case (accents count), in list order; all of
    // them for an empty text. The text is not trimmed.
    std::vector<int> filtered(const QString& searchText) const;
    // The filtered entries as the option shows them: letter groups ("#" last in both directions,
    // the others in code-point order) ordered within by collation, or one section by file count.
    // Every sort is stable: ties keep the list's order.
    std::vector<Section> sections(const std::vector<int>& filtered, TagSortOption option) const;

private:
    struct Entry {
        QString letter;
        int letterRank = 0; // the letter's place among the list's letters, "#" last
        std::string collationKey;
        QString foldedTitle;
    };

    QList<TagWithCount> tags_;
    std::vector<Entry> entries_;
    int hashRank_ = 0;
};

} // namespace vessa
