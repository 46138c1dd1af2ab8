/*
 * Builds WAV bytes by hand, takes files apart again and supplies the failures that the metadata
 * tests need. The byte builders nest: le16 and le32 feed chunk, chunks are joined into a body, and
 * riff wraps the body, while walk goes the opposite way without using the codec under test. Other
 * helpers ask libsndfile, libavformat or shell commands for a second opinion on a file. FailingOps
 * passes file operations on to UserFileIO and counts them, making one chosen call fail.
 */
#include "MetadataTestSupport.h"

extern "C" {
#include <libavformat/avformat.h>
}
#include <openssl/evp.h>
#include <sndfile.h>

#include <sys/stat.h>


#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vessa::test {

ScratchDir::ScratchDir() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vessa-meta-XXXXXX";
    char* made = ::mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports file system errors through ec, so a failed clean-up does not
    // throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::tempFiles() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        auto name = entry.path().filename().string();
        // Only direct entries of the folder are looked at, and a file named just "-tmp" is not
        // counted.
        if (name.size() > 4 && name.ends_with("-tmp")) out.push_back(name);
    }
    return out;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The stream is flushed and closed when the function returns, so the caller can read the file
// straight afterwards.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lowest byte comes first: 900 is 0x384 and becomes 84 03 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string chunk(const std::string& id, const std::string& data) {
    std::string out = id + le32(static_cast<uint32_t>(data.size())) + data;
    // The pad byte is not part of the declared size: 77 bytes of data declare 77 but take 86 bytes
    // with header and padding.
    if (data.size() & 1) out.push_back('\0');
    return out;
}

// No pad byte is added here, even for odd data, so the caller decides exactly which bytes follow
// the header.
std::string chunkClaiming(const std::string& id, uint32_t declaredSize, const std::string& data) {
    return id + le32(declaredSize) + data;
}

std::string fmtChunk() {
    return chunk("fmt ", le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16));
}

std::string riff(const std::string& body) { return "RIFF" + le32(static_cast<uint32_t>(body.size() + 4)) + "WAVE" + body; }

std::string bextData(const std::string& description, const std::string& originator, const std::string& reference,
                     const std::string& tail) {
    // resize both pads short text with NULs and cuts long text, so the fields always fill 320
    // bytes and the tail starts at that offset.
    auto field = [](std::string s, size_t n) {
        s.resize(n, '\0');
        return s;
    };
    return field(description, 256) + field(originator, 32) + field(reference, 32) + tail;
}

std::string id3Tag(size_t bodySize) {
    std::string out = "ID3";
    out.push_back(4);
    out.push_back(0);
    out.push_back(0);
    // Each size byte carries seven bits, highest group first. A body of 300 gives 0, 0, 2, 44,
    // since 2 * 128 + 44 = 300. The size leaves out the 10-byte header.
    for (int shift : {21, 14, 7, 0}) out.push_back(static_cast<char>((bodySize >> shift) & 0x7F));
    for (size_t i = 0; i < bodySize; ++i) out.push_back(static_cast<char>('a' + i % 26));
    return out;
}

// The chunk loop runs to the end of the bytes and not to the declared RIFF size, which is only
// recorded. A wrong RIFF size therefore hides no chunks, and callers can check it separately.
std::optional<Walk> walk(const std::string& bytes) {
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    Walk w;
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
        uint64_t size = 0;
        for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(bytes[i]) & 0x7F);
        w.riffStart = size + 10;
    }
    // The length test has to come first: riffStart is taken from the tag and may lie beyond the
    // end, where compare would throw.
    if (bytes.size() < w.riffStart + 12 || bytes.compare(w.riffStart, 4, "RIFF") != 0 ||
        bytes.compare(w.riffStart + 8, 4, "WAVE") != 0)
        return std::nullopt;
    w.riffSize = u32(w.riffStart + 4);
    uint64_t at = w.riffStart + 12;
    // Written as a sum because at may pass the end after a pad byte that is not there. The loop
    // then stops before the unsigned subtraction below could wrap.
    while (bytes.size() >= at + 8) {
        uint64_t size = std::min<uint64_t>(u32(at + 4), bytes.size() - at - 8);
        w.chunks.push_back({bytes.substr(at, 4), at, bytes.substr(at + 8, size)});
        at += 8 + size + (size & 1);
    }
    return w;
}

// The FIFO has to stay first, as the fingerprint test picks it with front(). The names must not
// exist in dir yet, so call this once per folder.
std::vector<NonFile> makeNonFiles(const ScratchDir& dir) {
    auto fifo = dir / "fifo.wav";
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    std::filesystem::create_directory(dir / "folder.wav");
    return {{fifo, VessaError::Kind::notRegularFile},
            {dir / "folder.wav", VessaError::Kind::notRegularFile},
            {dir / "missing.wav", VessaError::Kind::notFound}};
}

std::vector<short> sndfileSamples(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
    sf_count_t got = sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Drops the unread remainder if libsndfile delivers fewer samples than the header promised. A
    // file it cannot open gives an empty vector.
    samples.resize(static_cast<size_t>(got));
    sf_close(file);
    return samples;
}

std::map<std::string, std::string> avformatMetadata(const std::filesystem::path& path) {
    std::map<std::string, std::string> out;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return out;
    avformat_find_stream_info(ctx, nullptr);
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // back in moves on to the next. Tags held by single streams are not included.
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(ctx->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) out[entry->key] = entry->value;
    avformat_close_input(&ctx);
    return out;
}

std::string audioPacketsHash(const std::filesystem::path& path) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return {};
    avformat_find_stream_info(ctx, nullptr);
    int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    AVPacket* packet = av_packet_alloc();
    size_t packets = 0;
    while (stream >= 0 && av_read_frame(ctx, packet) >= 0) {
        if (packet->stream_index == stream) {
            EVP_DigestUpdate(md, packet->data, static_cast<size_t>(packet->size));
            ++packets;
        }
        // Packets of other streams are released too, since av_read_frame hands over a new
        // reference each time.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(md, digest, &n);
    EVP_MD_CTX_free(md);
    // Without this, a file with no audio packets would return the digest of empty input, and two
    // such files would seem to have matching audio. It comes after the clean-up so that nothing
    // leaks.
    if (packets == 0) return {};
    std::string hex;
    char byte[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

std::string writeSndfile(const std::filesystem::path& path, int format, const std::string& title) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = format;
    // An unsupported format comes back as a message, so the caller can tell it from success, which
    // is the empty string.
    if (!sf_format_check(&info)) return "libsndfile cannot write this format";
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return sf_strerror(nullptr);
    if (!title.empty()) sf_set_string(file, SF_STR_TITLE, title.c_str());
    std::vector<short> samples(44100);
    // A step of 0.0627 radians at 44,100 samples a second is a tone of about 440 Hz, and the peak
    // of 8000 stays well within 16 bits.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(8000 * std::sin(i * 0.0627));
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return {};
}

std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {{}, -1};
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // This is the raw wait status, so on Linux an exit code of 1 arrives as 256. Comparing with 0
    // tests for success, and -1 also stands for a pipe that could not be opened.
    int status = ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return {out, status};
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The hook runs before the call is counted, and failed calls are counted too. Only the nth call
// fails, so with nth 2 the first and third reach the system. With Step::none nothing fails and the
// object just counts.
bool FailingOps::fails(Step step) {
    if (before) before(step);
    int n = ++counts_[step];
    if (step == step_ && n == nth_) {
        // Set last, because the hook or the map update could overwrite errno before the caller
        // reads it.
        errno = error_;
        return true;
    }
    return false;
}

// In each override a call chosen to fail never reaches the system, so it has no effect on disk: a
// failed createTemp, for instance, leaves no file behind.
int FailingOps::access(const char* path, int mode) { return fails(Step::access) ? -1 : UserFileIO::access(path, mode); }
int FailingOps::createTemp(const char* path) { return fails(Step::createTemp) ? -1 : UserFileIO::createTemp(path); }
ssize_t FailingOps::write(int fd, const void* data, size_t length) {
    return fails(Step::write) ? -1 : UserFileIO::write(fd, data, length);
}
ssize_t FailingOps::copyRange(int in, off_t* inOffset, int out, size_t length) {
    return fails(Step::copyRange) ? -1 : UserFileIO::copyRange(in, inOffset, out, length);
}
int FailingOps::fsync(int fd) { return fails(Step::fsync) ? -1 : UserFileIO::fsync(fd); }
int FailingOps::rename(const char* from, const char* to) { return fails(Step::rename) ? -1 : UserFileIO::rename(from, to); }

} // namespace vessa::test
