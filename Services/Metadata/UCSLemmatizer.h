// UCSLemmatizer: word segmentation and English stemming for UCS text inference. Each thread
// keeps its own (ICU break iterators and Snowball stemmers are not thread-safe); it is a clone
// of one process-wide ICU word iterator plus its own English stemmers.
#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <string>
#include <string_view>

struct sb_stemmer;

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace vessa {

class UCSLemmatizer {
public:
    UCSLemmatizer();
    ~UCSLemmatizer();
    UCSLemmatizer(const UCSLemmatizer&) = delete;
    UCSLemmatizer& operator=(const UCSLemmatizer&) = delete;

    // Calls visit(start, length) for every word of text (ICU word boundaries whose rule status
    // is a number, letter, kana or ideograph; punctuation and spaces are left out), each word
    // split again at "." so a file extension never glues onto the word before it.
    template <class Visit>
    void forEachWord(QStringView text, Visit&& visit) {
        segment(text, [](void* context, qsizetype start, qsizetype length) {
            (*static_cast<Visit*>(context))(start, length);
        }, &visit);
    }

    // The Snowball English stem of a lower-cased UTF-8 word; valid until the next call.
    std::string_view stem(std::string_view lowerWordUtf8);

private:
    static std::unique_ptr<icu::BreakIterator> cloneWordIterator();
    using Callback = void (*)(void*, qsizetype, qsizetype);
    void segment(QStringView text, Callback callback, void* context);

    std::unique_ptr<icu::BreakIterator> iterator_;
    sb_stemmer* stemmer_ = nullptr;      // UTF-8
    sb_stemmer* asciiStemmer_ = nullptr; // the same algorithm over single bytes, for ASCII words
};

} // namespace vessa
