/*
 * Prepares a tag list for display and arranges it by index rather than by copying tags. The
 * constructor derives one entry per tag, at the same position in entries_ as in tags_, so a single
 * integer addresses both. filtered() turns the search text into such integers; sections() then
 * orders them and cuts them into groups. Both are const and return new vectors, so a change of
 * search text or sort option can reuse the same index.
 */
#include "Features/Tags/TagGridIndex.h"

#include <QLocale>

#include <algorithm>
#include <map>
#include <memory>

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include "Extensions/StringTokenText.h"

namespace vessa {

namespace {

// The current locale's collator at secondary strength with numeric ordering, or none.
std::unique_ptr<icu::Collator> makeCollator() {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = QLocale().name().toUtf8();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(name.constData()), status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

// Without a collator the key is the case-folded text in UTF-8, and digits then compare one by one:
// "tag 10" comes before "tag 2".
std::string collationKey(icu::Collator* collator, const QString& text) {
    if (!collator) return text.toCaseFolded().toStdString();
    const icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    std::string key(64, '\0');
    // getSortKey returns the length the whole key needs, terminating zero included, even when the
    // buffer is too small. A key of 90 bytes does not fit the first 64, so the second call fills a
    // buffer of exactly 90.
    int32_t length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    if (length > int32_t(key.size())) {
        key.resize(std::size_t(length));
        length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    key.resize(std::size_t(std::max(0, length - 1))); // without the terminating zero
    return key;
}

} // namespace

TagGridIndex::TagGridIndex(QList<TagWithCount> tags) : tags_(std::move(tags)) {
    const auto collator = makeCollator();
    entries_.reserve(std::size_t(tags_.size()));
    // Letters in code-point order after canonical composition; "#" gets the last rank.
    std::map<std::u32string, int> ranks;
    for (const TagWithCount& item : tags_) {
        Entry entry;
        entry.letter = pinyinInitial(item.tag.title);
        entry.collationKey = collationKey(collator.get(), item.tag.title);
        entry.foldedTitle = item.tag.title.toCaseFolded();
        if (entry.letter != u"#") {
            const QList<uint> ucs4 = entry.letter.normalized(QString::NormalizationForm_C).toUcs4();
            // The 0 is a placeholder: a letter's place is known once all titles have been seen.
            // Canonically equal letters share one key here and so end up in one group.
            ranks.emplace(std::u32string(ucs4.begin(), ucs4.end()), 0);
        }
        entries_.push_back(std::move(entry));
    }
    int next = 0;
    for (auto& [letter, rank] : ranks) rank = next++;
    // Equals the number of distinct letters. With A, C and M the ranks are 0, 1 and 2 and
    // hashRank_ is 3, even if no title falls under "#".
    hashRank_ = next;
    for (Entry& entry : entries_) {
        if (entry.letter == u"#") {
            entry.letterRank = hashRank_;
            continue;
        }
        // The key must be built just as in the first loop, since at() throws for one that is
        // absent.
        const QList<uint> ucs4 = entry.letter.normalized(QString::NormalizationForm_C).toUcs4();
        entry.letterRank = ranks.at(std::u32string(ucs4.begin(), ucs4.end()));
    }
}

std::vector<int> TagGridIndex::filtered(const QString& searchText) const {
    std::vector<int> out;
    out.reserve(entries_.size());
    if (searchText.isEmpty()) {
        for (int i = 0; i < int(entries_.size()); ++i) out.push_back(i);
        return out;
    }
    const QString folded = searchText.toCaseFolded();
    for (int i = 0; i < int(entries_.size()); ++i)
        if (entries_[std::size_t(i)].foldedTitle.contains(folded)) out.push_back(i);
    return out;
}

std::vector<TagGridIndex::Section> TagGridIndex::sections(const std::vector<int>& filtered, TagSortOption option) const {
    std::vector<int> order = filtered;
    if (!sortsByName(option)) {
        const bool descending = option == TagSortOption::countDesc;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int64_t x = tags_[a].fileCount, y = tags_[b].fileCount;
            return descending ? x > y : x < y;
        });
        // No matches give no sections, not one empty section.
        if (order.empty()) return {};
        return {Section{QString(), std::move(order)}};
    }
    const bool descending = option == TagSortOption::nameDesc;
    // "#" stays last in both directions; the other groups reverse with the direction.
    const auto groupRank = [&](const Entry& e) {
        // With hashRank_ 3, descending order maps ranks 0, 1, 2 to 2, 1, 0, while 3 stays 3.
        return e.letterRank == hashRank_ ? hashRank_ : (descending ? hashRank_ - 1 - e.letterRank : e.letterRank);
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Entry& x = entries_[std::size_t(a)];
        const Entry& y = entries_[std::size_t(b)];
        const int rx = groupRank(x), ry = groupRank(y);
        if (rx != ry) return rx < ry;
        // Swapping the operands instead of negating the result keeps equal keys "not less" both
        // ways, as stable_sort requires.
        return descending ? y.collationKey < x.collationKey : x.collationKey < y.collationKey;
    });
    std::vector<Section> out;
    for (int index : order) {
        const Entry& entry = entries_[std::size_t(index)];
        // Equal ranks are adjacent after the sort, so comparing with the section's first entry is
        // enough. front() is valid because a new section receives its entry right below.
        if (out.empty() || entries_[std::size_t(out.back().entries.front())].letterRank != entry.letterRank)
            out.push_back(Section{entry.letter, {}});
        out.back().entries.push_back(index);
    }
    return out;
}

} // namespace vessa
