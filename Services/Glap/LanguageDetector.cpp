#include "Services/Glap/LanguageDetector.h"

#include "Extensions/Diagnostics.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <array>
#include <utility>

namespace CLD2 {
// Declared in CLD2's internal lang_script.h, which is not meant to be included on its own.
const char* LanguageCode(Language lang);
} // namespace CLD2

namespace vessa::glap {

std::string LanguageDetector::detectGLAPLanguage(std::string_view text) {
    bool reliable = false;
    int validPrefix = 0;
    // The checking entry point: a query is user text and may not be valid UTF-8.
    const CLD2::Language language = CLD2::DetectLanguageCheckUTF8(text.data(), int(text.size()), true, &reliable,
                                                                  &validPrefix);
    static constexpr std::array<std::pair<CLD2::Language, const char*>, 21> table{{
        {CLD2::CHINESE, "zho_Hans"},     {CLD2::CHINESE_T, "zho_Hant"},  {CLD2::JAPANESE, "jpn_Jpan"},
        {CLD2::KOREAN, "kor_Hang"},      {CLD2::THAI, "tha_Thai"},       {CLD2::VIETNAMESE, "vie_Latn"},
        {CLD2::HINDI, "hin_Deva"},       {CLD2::INDONESIAN, "ind_Latn"}, {CLD2::ENGLISH, "eng_Latn"},
        {CLD2::FRENCH, "fra_Latn"},      {CLD2::SPANISH, "spa_Latn"},    {CLD2::GERMAN, "deu_Latn"},
        {CLD2::ITALIAN, "ita_Latn"},     {CLD2::PORTUGUESE, "por_Latn"}, {CLD2::RUSSIAN, "rus_Cyrl"},
        {CLD2::DUTCH, "nld_Latn"},       {CLD2::POLISH, "pol_Latn"},     {CLD2::SWEDISH, "swe_Latn"},
        {CLD2::ARABIC, "arb_Arab"},      {CLD2::TURKISH, "tur_Latn"},    {CLD2::HEBREW, "heb_Hebr"},
    }};
    for (const auto& [cld, code] : table)
        if (language == cld) return code;
    if (language != CLD2::UNKNOWN_LANGUAGE)
        diag::warning(std::string("Uncovered language ") + CLD2::LanguageCode(language) + ", falling back to eng_Latn");
    return "eng_Latn";
}

} // namespace vessa::glap
