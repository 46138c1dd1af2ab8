#include "Extensions/StringTokenText.h"

#include "Extensions/Diagnostics.h"

#include <QSet>
#include <QStringList>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utrans.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vessa {

namespace {

// Per-thread ICU objects: opening a break iterator or the transliterator costs far more than
// one name's token text, and none of them may be shared between threads. They read the
// QString's UTF-16 in place; the text they point at is only used during one call.
class IcuObjects {
public:
    IcuObjects() {
        UErrorCode status = U_ZERO_ERROR;
        words_ = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            words_ = nullptr;
            diag::failure(std::string("ICU word break iterator unavailable: ") + u_errorName(status));
        }
        status = U_ZERO_ERROR;
        graphemes_ = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            graphemes_ = nullptr;
            diag::failure(std::string("ICU character break iterator unavailable: ") + u_errorName(status));
        }
    }
    ~IcuObjects() {
        if (words_) ubrk_close(words_);
        if (graphemes_) ubrk_close(graphemes_);
        if (pinyin_) utrans_close(pinyin_);
    }
    IcuObjects(const IcuObjects&) = delete;
    IcuObjects& operator=(const IcuObjects&) = delete;

    UBreakIterator* words() const { return words_; }
    UBreakIterator* graphemes() const { return graphemes_; }

    // Opened on first use: loading the Han-Latin tables is slow and only the tag page needs them.
    const UTransliterator* pinyin() {
        if (!pinyinTried_) {
            pinyinTried_ = true;
            // Latin-ASCII would also fold ß to "ss"; removing the marks alone keeps other letters.
            static const char16_t rules[] = u":: Han-Latin; :: NFD; :: [:Nonspacing Mark:] Remove; :: NFC;";
            static const char16_t id[] = u"Vessa-PinyinInitial";
            UParseError parseError{};
            UErrorCode status = U_ZERO_ERROR;
            pinyin_ = utrans_openU(id, -1, UTRANS_FORWARD, rules, -1, &parseError, &status);
            if (U_FAILURE(status)) {
                pinyin_ = nullptr;
                diag::failure(std::string("ICU pinyin transliterator unavailable: ") + u_errorName(status));
            }
        }
        return pinyin_;
    }

private:
    UBreakIterator* words_ = nullptr;
    UBreakIterator* graphemes_ = nullptr;
    UTransliterator* pinyin_ = nullptr;
    bool pinyinTried_ = false;
};

IcuObjects& icu() {
    thread_local IcuObjects objects;
    return objects;
}

const UChar* uchars(QStringView text) { return reinterpret_cast<const UChar*>(text.utf16()); }

bool isHanScalar(UChar32 c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2EBEF) || (c >= 0x30000 && c <= 0x323AF);
}

// True when `text` is not empty and `test` holds for each of its code points (an unpaired
// surrogate counts as a code point of its own).
template <typename Test>
bool allScalars(QStringView text, Test test) {
    const UChar* chars = uchars(text);
    const int32_t length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(chars, i, length, c);
        if (!test(c)) return false;
    }
    return length > 0;
}

bool isAsciiAlnum(UChar c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiLetter(UChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Extended grapheme clusters of one text. Two neighbouring code points whose
// Grapheme_Cluster_Break value is Other, Control or LF always have a boundary between them
// (CR LF aside), so plain text in most scripts never reaches ICU; anything else (marks,
// joiners, Hangul jamo, regional indicators, prepended signs) asks the iterator.
class Graphemes {
public:
    Graphemes(const UChar* text, int32_t length) : text_(text), length_(length) {}

    // The end of the character that starts at `at` (a boundary below the length).
    int32_t next(int32_t at) const {
        int32_t after = at;
        UChar32 c;
        U16_NEXT(text_, after, length_, c);
        if (after == length_) return length_;
        int32_t peek = after;
        UChar32 d;
        U16_NEXT(text_, peek, length_, d);
        if (c == '\r') {
            if (d == '\n') return peek;
            return after;
        }
        if (standsAlone(c) && standsAlone(d)) return after;
        if (!attached_) attach();
        if (!iterator_) return after;
        const int32_t end = ubrk_following(iterator_, at);
        return end == UBRK_DONE ? length_ : end;
    }

private:
    static bool standsAlone(UChar32 c) {
        if (c < 0x80) return true; // ASCII is Other, Control, CR or LF; CR is handled apart
        const int32_t kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        return kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_LF;
    }

    // Most texts never need the iterator: it gets the text only when first asked.
    void attach() const {
        attached_ = true;
        iterator_ = icu().graphemes();
        if (!iterator_) return;
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(iterator_, text_, length_, &status);
        if (U_FAILURE(status)) iterator_ = nullptr;
    }

    const UChar* text_;
    int32_t length_;
    mutable bool attached_ = false;
    mutable UBreakIterator* iterator_ = nullptr;
};

// What the raw-character and ASCII passes need to know of one character.
struct CharacterInfo {
    bool separator = false;  // "-", "_" or "."
    bool han = false;
    bool decimal = false;    // a pure decimal number on its own
    bool letter = false;     // its first scalar is a letter (L*)
    bool asciiAlnum = false; // one ASCII letter or digit
    // Not ASCII and not Han, and begins with a letter, a mark or a number: an ASCII run beside
    // it is a piece of a longer word ("compos" of "décomposé"), not a word of its own.
    bool continuesWord = false;
};

inline __attribute__((always_inline)) CharacterInfo describe(const UChar* text, int32_t begin, int32_t end) {
    CharacterInfo info;
    const UChar first = text[begin];
    if (end - begin == 1 && first < 0x80) {
        info.separator = first == '-' || first == '_' || first == '.';
        info.asciiAlnum = isAsciiAlnum(first);
        info.letter = isAsciiLetter(first);
        info.decimal = first >= '0' && first <= '9';
        return info;
    }
    bool allHan = true, allDecimal = true, wordStart = false;
    for (int32_t i = begin; i < end;) {
        UChar32 c;
        U16_NEXT(text, i, end, c);
        if (i - U16_LENGTH(c) == begin) {
            info.letter = u_isalpha(c);
            wordStart = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        }
        allHan = allHan && isHanScalar(c);
        allDecimal = allDecimal && u_isdigit(c);
    }
    info.han = allHan;
    info.decimal = allDecimal;
    info.continuesWord = wordStart && !allHan;
    return info;
}

// Case-insensitive identity of tokens that fold to ASCII letters and digits: the only tokens an
// ASCII run can equal. Folding is per code point (simple case folding), so no copies are made.
UChar32 foldedScalar(UChar32 c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

bool foldsToAsciiAlnum(QStringView token) {
    return allScalars(token, [](UChar32 c) {
        const UChar32 folded = c < 0x80 ? c : foldedScalar(c);
        return folded < 0x80 && isAsciiAlnum(UChar(folded));
    });
}

struct FoldedHash {
    size_t operator()(QStringView token) const {
        size_t hash = 1469598103934665603ull;
        const UChar* text = uchars(token);
        const int32_t length = int32_t(token.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U16_NEXT(text, i, length, c);
            hash = (hash ^ size_t(foldedScalar(c))) * 1099511628211ull;
        }
        return hash;
    }
};

struct FoldedEqual {
    bool operator()(QStringView a, QStringView b) const {
        const UChar* x = uchars(a);
        const UChar* y = uchars(b);
        const int32_t xn = int32_t(a.size()), yn = int32_t(b.size());
        int32_t i = 0, j = 0;
        while (i < xn && j < yn) {
            UChar32 c, d;
            U16_NEXT(x, i, xn, c);
            U16_NEXT(y, j, yn, d);
            if (foldedScalar(c) != foldedScalar(d)) return false;
        }
        return i == xn && j == yn;
    }
};

// The path-extension removal of file names: the last "." of the last path component and what
// follows it go, unless that dot begins the component (".hidden") or the component is "..".
QStringView removingPathExtension(QStringView text) {
    qsizetype dot = text.size() - 1;
    while (dot >= 0 && text[dot] != u'.' && text[dot] != u'/') --dot;
    if (dot <= 0 || text[dot] == u'/') return text;
    const qsizetype componentStart = text.first(dot).lastIndexOf(u'/') + 1;
    if (dot == componentStart) return text;
    if (dot == text.size() - 1 && text.size() - componentStart == 2 && text[componentStart] == u'.') return text;
    return text.first(dot);
}

class TokenText {
public:
    explicit TokenText(QStringView text)
        : text_(text), chars_(uchars(text)), length_(int32_t(text.size())), graphemes_(chars_, length_),
          tokens_(scratch().tokens), runs_(scratch().runs) {}

    ~TokenText() {
        // The lists are kept for the thread's next call, unless a huge text made them large.
        constexpr size_t kKeep = 4096;
        tokens_.clear();
        runs_.clear();
        if (tokens_.capacity() > kKeep) tokens_.shrink_to_fit();
        if (runs_.capacity() > kKeep) runs_.shrink_to_fit();
    }

    QString build() {
        wordPass();
        appendRawCharacters();
        appendMissingASCIIIdentifiers();
        return joined();
    }

private:
    // Step 3: the word segments of Unicode word segmentation (rule status at least
    // UBRK_WORD_NONE_LIMIT: numbers, letters, kana, ideographs), never spaces or punctuation.
    void wordPass() {
        UBreakIterator* words = icu().words();
        if (!words || length_ == 0) return;
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(words, chars_, length_, &status);
        if (U_FAILURE(status)) return;
        int32_t start = ubrk_first(words);
        for (int32_t end = ubrk_next(words); end != UBRK_DONE; start = end, end = ubrk_next(words)) {
            if (ubrk_getRuleStatus(words) >= UBRK_WORD_NONE_LIMIT) appendToken(start, end);
        }
    }

    void appendToken(int32_t begin, int32_t end) {
        bool hasHan = false, allDecimal = true, hasQuote = false;
        for (int32_t i = begin; i < end;) {
            UChar32 c;
            U16_NEXT(chars_, i, end, c);
            if (c < 0x80) {
                allDecimal = allDecimal && c >= '0' && c <= '9';
                hasQuote = hasQuote || c == '"';
                continue;
            }
            hasHan = hasHan || isHanScalar(c);
            allDecimal = allDecimal && u_isdigit(c);
        }
        if (hasQuote) {
            // Only Hebrew acronyms (צה"ל) keep a double quote inside a word. Full-text queries
            // quote their tokens, so the quote is dropped and the letters stay one token.
            QString stripped = text_.sliced(begin, end - begin).toString();
            stripped.remove(u'"');
            if (!stripped.isEmpty()) tokens_.push_back(owned_.emplace_back(std::move(stripped)));
            return;
        }
        if (allDecimal) {
            for (int32_t i = begin; i < end;) {
                const int32_t from = i;
                U16_FWD_1(chars_, i, end);
                tokens_.push_back(text_.sliced(from, i - from));
            }
            return;
        }
        if (!hasHan) {
            tokens_.push_back(text_.sliced(begin, end - begin));
            return;
        }
        int32_t buffer = begin;
        for (int32_t i = begin; i < end;) {
            // A word boundary may fall inside a cluster (after a prepended mark): stay inside.
            const int32_t next = std::min(graphemes_.next(i), end);
            if (isHanCharacter(text_.sliced(i, next - i))) {
                if (buffer < i) tokens_.push_back(text_.sliced(buffer, i - buffer));
                tokens_.push_back(text_.sliced(i, next - i));
                buffer = next;
            }
            i = next;
        }
        if (buffer < end) tokens_.push_back(text_.sliced(buffer, end - buffer));
    }

    // Step 4, walking the characters once; the ASCII letter-and-digit runs of step 5 are
    // collected on the same walk, in text order.
    //
    // Digits are judged by their whole run: in "hit01" neither 0 nor 1 stands free, although
    // the 1 has no letter beside it, and a stray "1" token would let a search for "1" find every
    // such name. An ASCII run beside a non-ASCII letter, mark or number is a fragment of a
    // longer word and is not collected: "d" and "compos" of "décomposé" are no words of it.
    void appendRawCharacters() {
        int32_t runStart = -1, runEnd = -1;
        bool runAfterWord = false;
        auto flush = [&](bool beforeWord) {
            if (runStart >= 0 && !runAfterWord && !beforeWord)
                runs_.push_back(text_.sliced(runStart, runEnd - runStart));
            runStart = -1;
        };
        std::vector<QStringView>& digits = scratch().digits;
        digits.clear();
        bool digitsAfterLetter = false;
        bool previousIsLetter = false, previousContinuesWord = false;
        int32_t begin = 0;
        int32_t end = length_ > 0 ? graphemes_.next(0) : 0;
        CharacterInfo current = length_ > 0 ? describe(chars_, 0, end) : CharacterInfo{};
        while (begin < length_) {
            const int32_t nextEnd = end < length_ ? graphemes_.next(end) : end;
            const CharacterInfo next = end < length_ ? describe(chars_, end, nextEnd) : CharacterInfo{};
            const bool atEnd = end >= length_;

            if (current.decimal) {
                if (digits.empty()) digitsAfterLetter = previousIsLetter;
                digits.push_back(text_.sliced(begin, end - begin));
                // The run ends here: its digits are tokens unless a letter touches either end.
                if (atEnd || !next.decimal) {
                    if (!digitsAfterLetter && !(!atEnd && next.letter))
                        tokens_.insert(tokens_.end(), digits.begin(), digits.end());
                    digits.clear();
                }
            } else if (current.separator || current.han) {
                tokens_.push_back(text_.sliced(begin, end - begin));
            }

            if (current.asciiAlnum) {
                if (runStart < 0) {
                    runStart = begin;
                    runAfterWord = previousContinuesWord;
                }
                runEnd = end;
            } else {
                flush(current.continuesWord);
            }
            previousIsLetter = current.letter;
            previousContinuesWord = current.continuesWord;
            begin = end;
            end = nextEnd;
            current = next;
        }
        flush(false);
    }

    // Step 5: a run is appended unless a token equal to it without regard to case is already
    // there (earlier runs included).
    void appendMissingASCIIIdentifiers() {
        const std::vector<QStringView>& runs = runs_;
        if (runs.empty()) return;
        // A name has a handful of tokens: comparing with each beats building a hash set. Long
        // texts use the set, so the pass stays linear.
        constexpr size_t kLinearLimit = 48;
        if (tokens_.size() + runs.size() <= kLinearLimit) {
            std::vector<QStringView>& candidates = scratch().candidates;
            candidates.clear();
            for (QStringView token : tokens_) {
                if (foldsToAsciiAlnum(token)) candidates.push_back(token);
            }
            const FoldedEqual equal;
            for (QStringView run : runs) { // flushIdentifier
                const bool found = std::any_of(candidates.begin(), candidates.end(), [&](QStringView token) {
                    return token.size() == run.size() && equal(token, run);
                });
                if (found) continue;
                tokens_.push_back(run);
                candidates.push_back(run);
            }
            return;
        }
        std::unordered_set<QStringView, FoldedHash, FoldedEqual> seen;
        seen.reserve(tokens_.size() + runs.size());
        for (QStringView token : tokens_) {
            if (foldsToAsciiAlnum(token)) seen.insert(token);
        }
        for (QStringView run : runs) { // flushIdentifier
            if (seen.insert(run).second) tokens_.push_back(run);
        }
    }

    QString joined() const {
        if (tokens_.empty()) return {};
        qsizetype size = qsizetype(tokens_.size()) - 1;
        for (QStringView token : tokens_) size += token.size();
        QString result(size, Qt::Uninitialized);
        QChar* out = result.data();
        for (size_t i = 0; i < tokens_.size(); ++i) {
            if (i > 0) *out++ = u' ';
            out = std::copy_n(tokens_[i].data(), tokens_[i].size(), out);
        }
        return result;
    }

    QStringView text_;
    const UChar* chars_;
    int32_t length_;
    Graphemes graphemes_;
    struct Scratch {
        std::vector<QStringView> tokens, runs, candidates, digits;
    };
    static Scratch& scratch() {
        thread_local Scratch lists;
        return lists;
    }

    std::vector<QStringView>& tokens_;
    std::vector<QStringView>& runs_;
    // Texts of tokens that are not slices of the input. The views point at the strings' heap
    // data, which stays put when the vector moves its QStrings.
    std::vector<QString> owned_;
};

int32_t graphemeCount(QStringView text) {
    const Graphemes graphemes(uchars(text), int32_t(text.size()));
    int32_t count = 0;
    for (int32_t at = 0; at < int32_t(text.size()); at = graphemes.next(at)) ++count;
    return count;
}

// The term of one word segment, cut as appendToken cuts the word in the stored token text.
std::optional<FtsQueryTerm> wordTerm(QStringView segment) {
    QString word = segment.toString();
    word.remove(u'"');
    if (word.isEmpty()) return std::nullopt;
    const UChar* chars = uchars(word);
    const int32_t length = int32_t(word.size());
    if (isPureDecimalNumber(word)) {
        const bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
        // The index holds ASCII digit runs whole; other scripts' digits only one by one.
        if (ascii) return FtsQueryTerm{word, length > 1};
        QStringList digits;
        for (int32_t i = 0; i < length;) {
            const int32_t from = i;
            U16_FWD_1(chars, i, length);
            digits << word.sliced(from, i - from);
        }
        return FtsQueryTerm{digits.join(u' '), false};
    }
    if (!allScalars(word, [](UChar32 c) { return !isHanScalar(c); })) {
        QStringList pieces;
        const Graphemes graphemes(chars, length);
        int32_t buffer = 0;
        for (int32_t i = 0; i < length;) {
            const int32_t next = graphemes.next(i);
            if (isHanCharacter(QStringView(word).sliced(i, next - i))) {
                if (buffer < i) pieces << word.sliced(buffer, i - buffer);
                pieces << word.sliced(i, next - i);
                buffer = next;
            }
            i = next;
        }
        const bool endsWithHan = buffer == length;
        if (!endsWithHan) pieces << word.sliced(buffer);
        return FtsQueryTerm{pieces.join(u' '), !endsWithHan && graphemeCount(pieces.back()) > 1};
    }
    return FtsQueryTerm{word, graphemeCount(word) > 1};
}

} // namespace

std::vector<FtsQueryTerm> ftsQueryTerms(const QString& text, bool removingFilenameExtension) {
    QStringView source(text);
    if (removingFilenameExtension) source = removingPathExtension(source);
    std::vector<FtsQueryTerm> terms;
    UBreakIterator* words = icu().words();
    if (!words || source.isEmpty()) return terms;
    // The segments first: cutting a word uses the thread's grapheme iterator, not the word one,
    // but the word iterator's text must stay set while it is walked.
    std::vector<QStringView> segments;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(words, uchars(source), int32_t(source.size()), &status);
    if (U_FAILURE(status)) return terms;
    int32_t start = ubrk_first(words);
    for (int32_t end = ubrk_next(words); end != UBRK_DONE; start = end, end = ubrk_next(words)) {
        if (ubrk_getRuleStatus(words) >= UBRK_WORD_NONE_LIMIT) segments.push_back(source.sliced(start, end - start));
    }
    QSet<QString> seen;
    for (QStringView segment : segments) {
        std::optional<FtsQueryTerm> term = wordTerm(segment);
        if (!term) continue;
        // A word typed twice adds nothing to either connection.
        const QString key = term->tokens.toCaseFolded() + (term->prefix ? u'*' : u' ');
        if (seen.contains(key)) continue;
        seen.insert(key);
        terms.push_back(std::move(*term));
    }
    return terms;
}

bool isHanCharacter(QStringView character) { return allScalars(character, isHanScalar); }

bool isPureDecimalNumber(QStringView text) { return allScalars(text, [](UChar32 c) { return bool(u_isdigit(c)); }); }

QString formattedForFTS(const QString& text, bool removingFilenameExtension) {
    QStringView source(text);
    if (removingFilenameExtension) source = removingPathExtension(source);
    return TokenText(source).build();
}

QString pinyinInitial(const QString& text) {
    static const QString none = QStringLiteral("#");
    if (text.isEmpty()) return none;
    const int32_t firstEnd = Graphemes(uchars(text), int32_t(text.size())).next(0);
    if (firstEnd == 1 && isAsciiLetter(text.front().unicode())) return text.left(1).toUpper();

    // Transliterate the first character alone; the transform works in place in a buffer.
    QString result = text.left(firstEnd);
    if (const UTransliterator* pinyin = icu().pinyin()) {
        std::vector<UChar> buffer;
        for (size_t capacity = std::max<size_t>(32, size_t(firstEnd) * 8); capacity <= (1u << 20); capacity *= 4) {
            buffer.assign(capacity, 0);
            std::copy_n(uchars(result), firstEnd, buffer.begin());
            int32_t length = firstEnd, limit = firstEnd;
            UErrorCode status = U_ZERO_ERROR;
            utrans_transUChars(pinyin, buffer.data(), &length, int32_t(capacity), 0, &limit, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_SUCCESS(status)) result = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), length);
            break;
        }
    }
    if (result.isEmpty()) return none;
    const int32_t letterEnd = Graphemes(uchars(result), int32_t(result.size())).next(0);
    UChar32 first;
    int32_t at = 0;
    U16_NEXT(uchars(result), at, int32_t(result.size()), first);
    if (!u_isalpha(first)) return none;
    return result.left(letterEnd).toUpper();
}

} // namespace vessa
