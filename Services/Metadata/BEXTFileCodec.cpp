/*
 * Reads and rewrites the three leading text fields of a WAV file's bext chunk. read() walks to the
 * first bext chunk and decodes its text. write() and writeInto() first make a plan from the
 * original (chunk list, sizes, place of the new chunk), then emit the file front to back into a
 * replacement, copying the other chunks from the source. The RIFF size goes out before the chunks,
 * so the plan's sizes must match exactly what emitPlan() sends.
 */
#include "Services/Metadata/BEXTFileCodec.h"

#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

namespace vessa::BEXTFileCodec {

namespace {

constexpr uint64_t kTextBytes = 320;   // Description, Originator, OriginatorReference
// Must equal the length freshTail() builds, 10 + 8 + 264 = 282, which makes a new chunk 602 bytes
// long.
constexpr uint64_t kFreshTailBytes = 282;

// RIFF sizes are little-endian: 602 (0x25A) is written as 5A 02 00 00.
void putLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// UTF-8 when the bytes are valid UTF-8, else Mac OS Roman; none when neither decodes.
std::optional<icu::UnicodeString> decodeText(std::string_view bytes) {
    if (bytes.empty()) return icu::UnicodeString();
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // A first pass without a buffer only measures. Valid text reports an overflow together with
    // the length it needs; invalid UTF-8 reports another error and falls through to Mac OS Roman.
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
        status = U_ZERO_ERROR;
        icu::UnicodeString text;
        UChar* buffer = text.getBuffer(length);
        u_strFromUTF8(buffer, length, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        // getBuffer() locks the string until releaseBuffer(), so this runs on failure too, with
        // length 0.
        text.releaseBuffer(U_SUCCESS(status) ? length : 0);
        if (U_SUCCESS(status)) return text;
    }
    status = U_ZERO_ERROR;
    // A converter carries state and must not be used by two threads at once; each thread opens one
    // and keeps it for later calls.
    thread_local std::unique_ptr<UConverter, void (*)(UConverter*)> roman(ucnv_open("macintosh", &status),
                                                                         ucnv_close);
    if (!roman) return std::nullopt;
    ucnv_reset(roman.get());
    status = U_ZERO_ERROR;
    icu::UnicodeString text;
    // Mac OS Roman maps each byte to one UTF-16 unit.
    UChar* buffer = text.getBuffer(static_cast<int32_t>(bytes.size()) + 1);
    int32_t n = ucnv_toUChars(roman.get(), buffer, static_cast<int32_t>(bytes.size()) + 1, bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    text.releaseBuffer(U_SUCCESS(status) ? n : 0);
    if (U_FAILURE(status)) return std::nullopt;
    return text;
}

// Steps by whole code points at both ends, so a surrogate pair is not split.
icu::UnicodeString trimWhiteSpace(const icu::UnicodeString& text) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end) {
        UChar32 c = text.char32At(start);
        if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        int32_t prev = text.moveIndex32(end, -1);
        if (!u_hasBinaryProperty(text.char32At(prev), UCHAR_WHITE_SPACE)) break;
        end = prev;
    }
    return icu::UnicodeString(text, start, end - start);
}

// One rewrite, decided before anything is written.
struct Plan {
    // In file order, with the new bext chunk already inserted when the file had none.
    std::vector<RIFFChunk> chunks;
    size_t bextIndex = 0;           // the new chunk's place in chunks
    bool replacing = false;         // chunks[bextIndex] is the old first bext chunk
    std::string head;               // the 320 text bytes
    uint64_t tailOffset = 0;        // old bytes from 320 on, copied from the file
    uint64_t tailLength = 0;
    // Size of the new bext payload, without its 8-byte header and pad byte.
    uint64_t payloadSize = 0;
    // Value for the size field of the RIFF header: everything after that field.
    uint64_t riffSize = 0;
    // Bytes in front of the RIFF header, copied as they are.
    uint64_t riffStart = 0;
    uint64_t fileSize = 0;
};

// Works out the complete layout from the chunk headers and writes nothing, so every refusal made
// here leaves the destination untouched.
Result<Plan> makePlan(const BEXTContent& content, int fd, uint64_t fileSize) {
    auto walker = RIFFWalker::create(fd, fileSize);
    if (!walker) return std::unexpected(walker.error());
    Plan plan;
    plan.fileSize = fileSize;
    plan.riffStart = walker->riffStart();
    while (true) {
        auto chunk = walker->nextChunk();
        if (!chunk) return std::unexpected(chunk.error());
        if (!*chunk) break;
        plan.chunks.push_back(std::move(**chunk));
    }
    detail::appendFixedString(content.description, 256, plan.head);
    detail::appendFixedString(content.originator, 32, plan.head);
    detail::appendFixedString(content.originatorReference, 32, plan.head);

    // Only the first bext chunk is rewritten; a later one is copied like any other chunk.
    auto bext = std::find_if(plan.chunks.begin(), plan.chunks.end(), [](const RIFFChunk& c) { return c.id == "bext"; });
    if (bext != plan.chunks.end()) {
        plan.replacing = true;
        plan.bextIndex = static_cast<size_t>(bext - plan.chunks.begin());
        // An old chunk of 602 bytes keeps its 282 bytes after the text. One of 100 bytes has no
        // tail and grows to the full 320.
        if (bext->size > kTextBytes) {
            plan.tailOffset = bext->offset + kTextBytes;
            plan.tailLength = bext->size - kTextBytes;
        }
        plan.payloadSize = kTextBytes + plan.tailLength;
    } else {
        // A new chunk goes right after the format chunk, or first when there is none.
        auto fmt = std::find_if(plan.chunks.begin(), plan.chunks.end(), [](const RIFFChunk& c) { return c.id == "fmt "; });
        plan.bextIndex = fmt == plan.chunks.end() ? 0 : static_cast<size_t>(fmt - plan.chunks.begin()) + 1;
        plan.payloadSize = kTextBytes + kFreshTailBytes;
        RIFFChunk fresh;
        fresh.id = "bext";
        plan.chunks.insert(plan.chunks.begin() + static_cast<std::ptrdiff_t>(plan.bextIndex), fresh);
    }

    // Starts with the 4 bytes of "WAVE"; each chunk adds its 8-byte header, its payload and a pad
    // byte when the size is odd. Chunks of 16, 602 and 1001 bytes give 4 + 24 + 610 + 1010 = 1648.
    uint64_t riffSize = 4;
    for (size_t i = 0; i < plan.chunks.size(); ++i) {
        uint64_t size = i == plan.bextIndex ? plan.payloadSize : plan.chunks[i].size;
        riffSize += 8 + size + (size & 1);
    }
    // The size field has 32 bits. This limit also keeps the narrowing casts in emitPlan()
    // lossless, as each chunk is smaller than the total.
    if (riffSize > 0xFFFFFFFFull) return std::unexpected(rf64UnsupportedError());
    plan.riffSize = riffSize;
    return plan;
}

VessaError changedError() {
    return {VessaError::Kind::fileChanged, "The file changed while it was being written."};
}

// Copies exactly length bytes of the original; a shorter original changed under us.
Result<void> copyExactly(SafeFileReplace& tx, uint64_t offset, uint64_t length) {
    auto copied = tx.appendFromSource(offset, length);
    if (!copied) return std::unexpected(copied.error());
    if (*copied != length) return std::unexpected(changedError());
    return {};
}

// Only appends, so the order of the calls is the layout of the file. An error midway leaves a
// partial replacement that must not be committed.
Result<void> emitPlan(const Plan& plan, SafeFileReplace& tx) {
    if (plan.riffStart > 0)
        if (auto r = copyExactly(tx, 0, plan.riffStart); !r) return r;
    std::string header = "RIFF";
    putLE32(header, static_cast<uint32_t>(plan.riffSize));
    header += "WAVE";
    if (auto r = tx.append(header.data(), header.size()); !r) return r;

    for (size_t i = 0; i < plan.chunks.size(); ++i) {
        const RIFFChunk& chunk = plan.chunks[i];
        if (i == plan.bextIndex) {
            std::string out = "bext";
            putLE32(out, static_cast<uint32_t>(plan.payloadSize));
            out += plan.head;
            if (!plan.replacing) out += detail::freshTail();
            if (auto r = tx.append(out.data(), out.size()); !r) return r;
            if (plan.tailLength > 0)
                if (auto r = copyExactly(tx, plan.tailOffset, plan.tailLength); !r) return r;
            // The copied tail can be odd in length. Its pad was counted in the RIFF size but is
            // not part of the tail, so it is written here.
            if (plan.payloadSize & 1)
                if (auto r = tx.appendZeros(1); !r) return r;
            continue;
        }
        if (chunk.clamped()) {
            // The chunk claims more than the file holds: its header now states what is there, so
            // the rewritten file stays consistent with its RIFF size.
            char id[4];
            if (::pread(tx.sourceFd(), id, 4, static_cast<off_t>(chunk.headerOffset())) != 4)
                return std::unexpected(changedError());
            std::string out(id, 4);
            putLE32(out, static_cast<uint32_t>(chunk.size));
            if (auto r = tx.append(out.data(), out.size()); !r) return r;
            if (auto r = copyExactly(tx, chunk.offset, chunk.size); !r) return r;
        } else {
            // Header and payload lie side by side and are copied in one go; the pad is handled
            // apart because the source may lack it.
            if (auto r = copyExactly(tx, chunk.headerOffset(), 8 + chunk.size); !r) return r;
        }
        if (chunk.size & 1) {
            // A last chunk of odd size may end one byte before its pad: the pad is written as zero.
            uint64_t pad = chunk.offset + chunk.size;
            auto r = pad < plan.fileSize ? copyExactly(tx, pad, 1) : tx.appendZeros(1);
            if (!r) return r;
        }
    }
    return {};
}

} // namespace

VessaError notWAVError() {
    return {VessaError::Kind::notWAV, "The file is not a standard WAV (RIFF/WAVE) file."};
}

VessaError rf64UnsupportedError() {
    return {VessaError::Kind::rf64Unsupported, "RF64 WAV files are not supported for BEXT metadata writing."};
}

const std::set<std::string>& supportedExtensions() {
    static const std::set<std::string> extensions{"wav", "bwf", "wave"};
    return extensions;
}

// Ignores case: "Take.WAV" gives ".WAV", then "WAV", then "wav". The lambda takes unsigned char
// because tolower() is undefined for negative values.
bool hasSupportedExtension(const std::filesystem::path& path) {
    auto ext = path.extension().string();
    if (ext.empty()) return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return supportedExtensions().contains(ext);
}

// A file without a bext chunk is not an error: it gives an empty optional, while a file that
// cannot be opened or walked gives the error.
Result<std::optional<BEXTContent>> read(const std::filesystem::path& path) {
    struct stat info {};
    auto opened = openRegularFileForReading(path.string(), &info);
    if (!opened) return std::unexpected(opened.error());
    UniqueFd fd(*opened);
    auto walker = RIFFWalker::create(fd.get(), static_cast<uint64_t>(info.st_size));
    if (!walker) return std::unexpected(walker.error());
    while (true) {
        auto chunk = walker->nextChunk();
        if (!chunk) return std::unexpected(chunk.error());
        if (!*chunk) return std::optional<BEXTContent>();
        if ((*chunk)->id != "bext") continue;
        // Reads at most the 320 text bytes, however long the chunk is. A shorter chunk is
        // accepted: with 300 bytes the last field is decoded from the 12 that remain.
        auto data = walker->readAt((*chunk)->offset, static_cast<size_t>(std::min<uint64_t>((*chunk)->size, kTextBytes)));
        if (!data) return std::unexpected(data.error());
        BEXTContent content;
        content.description = detail::decodeFixedString(*data, 0, 256);
        content.originator = detail::decodeFixedString(*data, 256, 32);
        content.originatorReference = detail::decodeFixedString(*data, 288, 32);
        return std::optional<BEXTContent>(std::move(content));
    }
}

// Fills a replacement the caller has begun and leaves the commit to the caller. The temporary file
// must be empty, because the output is appended and has to start at its first byte.
Result<void> writeInto(const BEXTContent& content, SafeFileReplace& tx) {
    struct stat temp {};
    if (::fstat(tx.tempFd(), &temp) != 0 || temp.st_size != 0)
        return std::unexpected(VessaError::invalidArgument("The replacement file is not empty: " + tx.tempPath()));
    auto plan = makePlan(content, tx.sourceFd(), static_cast<uint64_t>(tx.sourceInfo().st_size));
    if (!plan) return std::unexpected(plan.error());
    return emitPlan(*plan, tx);
}

Result<void> write(const BEXTContent& content, const std::filesystem::path& path, UserFileIO& ops) {
    struct stat info {};
    auto opened = openRegularFileForReading(path.string(), &info);
    if (!opened) return std::unexpected(opened.error());
    UniqueFd fd(*opened);
    // Everything that can refuse the rewrite is decided before the temporary file exists.
    auto plan = makePlan(content, fd.get(), static_cast<uint64_t>(info.st_size));
    if (!plan) return std::unexpected(plan.error());

    auto tx = SafeFileReplace::begin(path, "bext", ops);
    if (!tx) return std::unexpected(tx.error());
    // The path was opened twice, once for the plan and once for the copy. Device, inode, size and
    // modification time must agree, or the plan's offsets would be applied to other content.
    const struct stat& now = tx->sourceInfo();
    if (now.st_dev != info.st_dev || now.st_ino != info.st_ino || now.st_size != info.st_size ||
        now.st_mtim.tv_sec != info.st_mtim.tv_sec || now.st_mtim.tv_nsec != info.st_mtim.tv_nsec)
        return std::unexpected(changedError());
    if (auto r = emitPlan(*plan, *tx); !r) return r;
    return tx->commit();
}

namespace detail {

// The field ends at its first NUL or at the end of the data, whichever comes first. A field wholly
// past the data, or one that does not decode, gives an empty string.
std::string decodeFixedString(std::string_view data, size_t offset, size_t length) {
    if (offset >= data.size()) return {};
    auto field = data.substr(offset, std::min(length, data.size() - offset));
    if (auto nul = field.find('\0'); nul != std::string_view::npos) field = field.substr(0, nul);
    auto text = decodeText(field);
    if (!text) return {};
    std::string out;
    trimWhiteSpace(*text).toUTF8String(out);
    return out;
}

// Appends exactly `length` bytes, which keeps the later fields at their fixed offsets. Text that
// fills the field has no NUL after it.
void appendFixedString(std::string_view text, size_t length, std::string& buffer) {
    // For valid UTF-8 the cut leaves no partial character: continuation bytes at the end go first,
    // then their lead byte. With a length of 32 and é (C3 A9) starting at the 32nd byte, C3 is
    // dropped, leaving 31 bytes and one NUL.
    if (text.size() > length) {
        text = text.substr(0, length);
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.remove_suffix(1);
    }
    buffer.append(text);
    buffer.append(length - text.size(), '\0');
}

// Stamps a new chunk with the current local date and time and zeroes the rest. A replaced chunk
// keeps its own tail, so its original date survives a rewrite.
std::string freshTail() {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char date[16] = {};
    char time[16] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::strftime(time, sizeof time, "%H-%M-%S", &local);
    std::string tail;
    appendFixedString(date, 10, tail);
    appendFixedString(time, 8, tail);
    tail.append(264, '\0');
    return tail;
}

} // namespace detail

} // namespace vessa::BEXTFileCodec
