/*
 * Converts a prompt and its language code into the id row and padding mask that the text tower
 * reads. load checks the model file and builds the only kind of instance callers can get, one
 * whose sentencepiece processor has loaded; the call operator then encodes text with it. The
 * language token comes from a table built once from the order of languageCodes(), so that list and
 * the id constants in the header must stay in step.
 */
#include "Services/Glap/GlapTextTokenizer.h"

#include "Extensions/Diagnostics.h"

#include <sentencepiece_processor.h>

#include <sys/stat.h>
#include <unordered_map>

namespace vessa::glap {

// A code's index decides its token id, so sorting the list or inserting an entry would shift the
// ids of the codes after it. The views point at string literals and stay valid for the whole
// process.
const std::vector<std::string_view>& GlapTextTokenizer::languageCodes() {
    // FLORES-200 codes in the model's token order (not alphabetical in places).
    static const std::vector<std::string_view> codes = {
        "ace_Arab", "ace_Latn", "acm_Arab", "acq_Arab", "aeb_Arab", "afr_Latn", "ajp_Arab", "aka_Latn", "amh_Ethi",
        "apc_Arab", "arb_Arab", "ars_Arab", "ary_Arab", "arz_Arab", "asm_Beng", "ast_Latn", "awa_Deva", "ayr_Latn",
        "azb_Arab", "azj_Latn", "bak_Cyrl", "bam_Latn", "ban_Latn", "bel_Cyrl", "bem_Latn", "ben_Beng", "bho_Deva",
        "bjn_Arab", "bjn_Latn", "bod_Tibt", "bos_Latn", "bug_Latn", "bul_Cyrl", "cat_Latn", "ceb_Latn", "ces_Latn",
        "cjk_Latn", "ckb_Arab", "crh_Latn", "cym_Latn", "dan_Latn", "deu_Latn", "dik_Latn", "dyu_Latn", "dzo_Tibt",
        "ell_Grek", "eng_Latn", "epo_Latn", "est_Latn", "eus_Latn", "ewe_Latn", "fao_Latn", "pes_Arab", "fij_Latn",
        "fin_Latn", "fon_Latn", "fra_Latn", "fur_Latn", "fuv_Latn", "gla_Latn", "gle_Latn", "glg_Latn", "grn_Latn",
        "guj_Gujr", "hat_Latn", "hau_Latn", "heb_Hebr", "hin_Deva", "hne_Deva", "hrv_Latn", "hun_Latn", "hye_Armn",
        "ibo_Latn", "ilo_Latn", "ind_Latn", "isl_Latn", "ita_Latn", "jav_Latn", "jpn_Jpan", "kab_Latn", "kac_Latn",
        "kam_Latn", "kan_Knda", "kas_Arab", "kas_Deva", "kat_Geor", "knc_Arab", "knc_Latn", "kaz_Cyrl", "kbp_Latn",
        "kea_Latn", "khm_Khmr", "kik_Latn", "kin_Latn", "kir_Cyrl", "kmb_Latn", "kon_Latn", "kor_Hang", "kmr_Latn",
        "lao_Laoo", "lvs_Latn", "lij_Latn", "lim_Latn", "lin_Latn", "lit_Latn", "lmo_Latn", "ltg_Latn", "ltz_Latn",
        "lua_Latn", "lug_Latn", "luo_Latn", "lus_Latn", "mag_Deva", "mai_Deva", "mal_Mlym", "mar_Deva", "min_Latn",
        "mkd_Cyrl", "plt_Latn", "mlt_Latn", "mni_Beng", "khk_Cyrl", "mos_Latn", "mri_Latn", "zsm_Latn", "mya_Mymr",
        "nld_Latn", "nno_Latn", "nob_Latn", "npi_Deva", "nso_Latn", "nus_Latn", "nya_Latn", "oci_Latn", "gaz_Latn",
        "ory_Orya", "pag_Latn", "pan_Guru", "pap_Latn", "pol_Latn", "por_Latn", "prs_Arab", "pbt_Arab", "quy_Latn",
        "ron_Latn", "run_Latn", "rus_Cyrl", "sag_Latn", "san_Deva", "sat_Beng", "scn_Latn", "shn_Mymr", "sin_Sinh",
        "slk_Latn", "slv_Latn", "smo_Latn", "sna_Latn", "snd_Arab", "som_Latn", "sot_Latn", "spa_Latn", "als_Latn",
        "srd_Latn", "srp_Cyrl", "ssw_Latn", "sun_Latn", "swe_Latn", "swh_Latn", "szl_Latn", "tam_Taml", "tat_Cyrl",
        "tel_Telu", "tgk_Cyrl", "tgl_Latn", "tha_Thai", "tir_Ethi", "taq_Latn", "taq_Tfng", "tpi_Latn", "tsn_Latn",
        "tso_Latn", "tuk_Latn", "tum_Latn", "tur_Latn", "twi_Latn", "tzm_Tfng", "uig_Arab", "ukr_Cyrl", "umb_Latn",
        "urd_Arab", "uzn_Latn", "vec_Latn", "vie_Latn", "war_Latn", "wol_Latn", "xho_Latn", "ydd_Hebr", "yor_Latn",
        "yue_Hant", "zho_Hans", "zho_Hant", "zul_Latn"};
    return codes;
}

// The match is exact and unknown codes raise no error: "fra_Latn" finds its own token, while "fr"
// silently becomes English.
std::int32_t GlapTextTokenizer::languageToken(std::string_view code) {
    static const auto table = [] {
        std::unordered_map<std::string_view, std::int32_t> map;
        const auto& codes = languageCodes();
        // ace_Arab at index 0 gets 256001, eng_Latn at index 46 gets 256047, which equals
        // englishTokenId, and zul_Latn at index 201 gets 256202.
        for (std::size_t k = 0; k < codes.size(); ++k) map.emplace(codes[k], firstLanguageTokenId + std::int32_t(k));
        return map;
    }();
    const auto found = table.find(code);
    return found == table.end() ? englishTokenId : found->second;
}

GlapTextTokenizer::GlapTextTokenizer(std::unique_ptr<sentencepiece::SentencePieceProcessor> processor,
                                     std::size_t maxLength)
    : processor_(std::move(processor)), maxLength_(maxLength) {}

// Defined here because the header only forward-declares SentencePieceProcessor, and unique_ptr
// needs the complete type to delete it.
GlapTextTokenizer::~GlapTextTokenizer() = default;

Result<std::unique_ptr<GlapTextTokenizer>> GlapTextTokenizer::load(const std::filesystem::path& modelFile,
                                                                   std::size_t maxLength) {
    // The language token and the end token take two places, and the truncation in the call
    // operator relies on both fitting.
    if (maxLength < 2) return std::unexpected(VessaError::invalidArgument("A text row needs at least 2 tokens"));
    // sentencepiece reads the whole path; make sure it is a plain file (not a FIFO or directory).
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes. Only the file type is
    // checked; a file without read permission fails later, in Load.
    if (stat(modelFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(VessaError::io("The tokenizer model " + modelFile.string() + " is not a readable file"));
    auto processor = std::make_unique<sentencepiece::SentencePieceProcessor>();
    if (const auto status = processor->Load(modelFile.string()); !status.ok())
        return std::unexpected(VessaError::decode("The tokenizer model " + modelFile.string() +
                                                  " could not be loaded: " + status.ToString()));
    diag::success("Native sentencepiece loaded");
    // The constructor is private, so make_unique could not reach it.
    return std::unique_ptr<GlapTextTokenizer>(new GlapTextTokenizer(std::move(processor), maxLength));
}

// With maxLength 8, English and pieces 10, 20, 30, the row is 256047, 11, 21, 31, 3, 0, 0, 0 with
// length 5. With maxLength 4 the end token replaces the last piece: 256047, 11, 21, 3. If no
// pieces come back, the row is just the language and end tokens.
Result<TokenizedText> GlapTextTokenizer::operator()(std::string_view text, std::string_view sourceLang) const {
    std::vector<int> pieces;
    if (const auto status = processor_->Encode(absl::string_view(text.data(), text.size()), &pieces); !status.ok())
        return std::unexpected(VessaError::decode("The text could not be tokenised: " + status.ToString()));
    TokenizedText result;
    auto& ids = result.inputIds;
    ids.reserve(maxLength_);
    ids.push_back(languageToken(sourceLang));
    for (const int piece : pieces) {
        // Checked before each push, so the row never outgrows maxLength_, however long the text
        // is.
        if (ids.size() == maxLength_) break;
        // The shift keeps piece 0 apart from padTokenId, which is also 0.
        ids.push_back(std::int32_t(piece) + 1);
    }
    // The kept row always ends with the end token, overwriting the last piece when truncated.
    if (ids.size() < maxLength_) ids.push_back(eosTokenId);
    else if (ids.back() != eosTokenId) ids.back() = eosTokenId;
    // Taken before the resize below, which would otherwise count the padding as well.
    result.length = ids.size();
    // Starts as all padding, then clears the first length flags. GlapTextModel::forward skips
    // non-zero positions when pooling, so the language and end tokens count towards the mean.
    result.paddingMask.assign(maxLength_, 1);
    std::fill_n(result.paddingMask.begin(), result.length, 0);
    ids.resize(maxLength_, padTokenId);
    return result;
}

} // namespace vessa::glap
