// One row of the search bar's drop-down: a command (a search target), a tag, a UCS token, a
// history entry, or the row that clears the history. Rows compare and hash by what they show
// (history entries by their id), and each has a stable text id within a list.
#pragma once

#include "DataModels/AudioTag.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Services/Metadata/UCSToken.h"
#include "Services/Search/SearchTypes.h"

#include <QString>

#include <variant>

namespace vessa {

class CompletionItem {
public:
    // In this order: the variant's index is the kind, and hashing starts with it.
    enum class Kind { command, tag, ucs, history, clearHistory };

    static CompletionItem command(SearchTarget target) { return CompletionItem(Payload(std::in_place_index<0>, target)); }
    static CompletionItem tag(AudioTag tag) { return CompletionItem(Payload(std::in_place_index<1>, std::move(tag))); }
    static CompletionItem ucs(UCSToken token) { return CompletionItem(Payload(std::in_place_index<2>, std::move(token))); }
    static CompletionItem history(SearchHistoryEntry entry) {
        return CompletionItem(Payload(std::in_place_index<3>, std::move(entry)));
    }
    static CompletionItem clearHistory() { return CompletionItem(Payload(std::in_place_index<4>)); }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    // The payload of the row's kind (asking for another kind's payload is a programming error).
    SearchTarget target() const { return std::get<0>(payload_); }
    const AudioTag& audioTag() const { return std::get<1>(payload_); }
    const UCSToken& token() const { return std::get<2>(payload_); }
    const SearchHistoryEntry& entry() const { return std::get<3>(payload_); }

    // "cmd_filename", "tag_12", "ucs_DOORWood", "history_<UUID>", "history_clear".
    QString id() const;

    friend bool operator==(const CompletionItem& a, const CompletionItem& b);
    friend size_t qHash(const CompletionItem& item, size_t seed) noexcept;

private:
    using Payload = std::variant<SearchTarget, AudioTag, UCSToken, SearchHistoryEntry, std::monostate>;
    explicit CompletionItem(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

size_t qHash(const CompletionItem& item, size_t seed = 0) noexcept;

} // namespace vessa
