#include "Services/Metadata/UCSLemmatizer.h"

#include <libstemmer.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace vessa {

namespace {

// One word iterator is built (rule data loaded) per process; threads clone it.
const icu::BreakIterator& prototypeWordIterator() {
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator)
            throw std::runtime_error(std::string("ICU word break iterator unavailable: ") + u_errorName(status));
        return iterator;
    }();
    return *prototype;
}

} // namespace

std::unique_ptr<icu::BreakIterator> UCSLemmatizer::cloneWordIterator() {
    // Cloning reads the prototype's state; one clone at a time keeps that read race-free.
    static std::mutex mutex;
    const icu::BreakIterator& prototype = prototypeWordIterator();
    std::lock_guard lock(mutex);
    return std::unique_ptr<icu::BreakIterator>(prototype.clone());
}

UCSLemmatizer::UCSLemmatizer() : iterator_(cloneWordIterator()) {
    stemmer_ = sb_stemmer_new("english", "UTF_8");
    asciiStemmer_ = sb_stemmer_new("english", "ISO_8859_1");
    if (!stemmer_ || !asciiStemmer_) {
        if (stemmer_) sb_stemmer_delete(stemmer_);
        if (asciiStemmer_) sb_stemmer_delete(asciiStemmer_);
        throw std::runtime_error("The English stemmer is unavailable");
    }
}

UCSLemmatizer::~UCSLemmatizer() {
    sb_stemmer_delete(stemmer_);
    sb_stemmer_delete(asciiStemmer_);
}

std::string_view UCSLemmatizer::stem(std::string_view lowerWordUtf8) {
    // ASCII reads the same in both encodings and the algorithm is the same; the single-byte
    // stemmer skips the multi-byte decoding, which most words (all but a few) do not need.
    const bool ascii = std::all_of(lowerWordUtf8.begin(), lowerWordUtf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    sb_stemmer* stemmer = ascii ? asciiStemmer_ : stemmer_;
    const sb_symbol* result = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(lowerWordUtf8.data()),
                                              static_cast<int>(lowerWordUtf8.size()));
    if (!result) return lowerWordUtf8; // out of memory: the word stands for itself
    return {reinterpret_cast<const char*>(result), static_cast<std::size_t>(sb_stemmer_length(stemmer))};
}

void UCSLemmatizer::segment(QStringView text, Callback callback, void* context) {
    if (text.isEmpty()) return;
    UErrorCode status = U_ZERO_ERROR;
    // On the stack: the iterator takes its own shallow copy of it. The length is given, so the
    // text needs no terminating NUL (a view into a longer string will do).
    UText local = UTEXT_INITIALIZER;
    UText* utext = utext_openUChars(&local, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    if (U_FAILURE(status)) return;
    iterator_->setText(utext, status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        return;
    }
    const QChar* chars = text.data();
    int32_t start = iterator_->first();
    for (int32_t end = iterator_->next(); end != icu::BreakIterator::DONE; start = end, end = iterator_->next()) {
        if (iterator_->getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
        qsizetype pieceStart = start;
        for (qsizetype i = start; i <= end; ++i) {
            if (i == end || chars[i] == u'.') {
                if (i > pieceStart) callback(context, pieceStart, i - pieceStart);
                pieceStart = i + 1;
            }
        }
    }
    // The iterator keeps pointing at the characters until the next call gives it new ones; it is
    // this object's own and nothing reads it in between, so it is not detached (that costs as
    // much as a short segmentation).
    utext_close(utext);
}

} // namespace vessa
