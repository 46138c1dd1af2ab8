// Helpers of the metadata tests: scratch folders, hand-built RIFF files, an independent chunk
// walker, readers that are not ours (libsndfile, libavformat), and a UserFileIO that fails on cue.
#pragma once

#include "Services/Metadata/SafeFileReplace.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessa::test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of leftover temporary files ("...-tmp").
    std::vector<std::string> tempFiles() const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

std::string le32(uint32_t v);
std::string le16(uint16_t v);
// "id" + size + data + a pad byte when the size is odd.
std::string chunk(const std::string& id, const std::string& data);
// A chunk whose header claims declaredSize, followed by data only.
std::string chunkClaiming(const std::string& id, uint32_t declaredSize, const std::string& data);
std::string fmtChunk(); // PCM, mono, 16-bit, 8000 Hz
// "RIFF" + exact size + "WAVE" + body.
std::string riff(const std::string& body);
// A bext chunk's data: three text fields, then the given tail (time reference, UMID, history...).
std::string bextData(const std::string& description, const std::string& originator,
                     const std::string& reference, const std::string& tail = std::string(282, '\0'));
// An ID3v2.4 tag of the given body size (synchsafe).
std::string id3Tag(size_t bodySize);

struct WalkedChunk {
    std::string id;        // raw four bytes
    uint64_t headerOffset;
    std::string data;
};
// A plain walk with the same clamping rule, to check files against; none when not RIFF/WAVE.
struct Walk {
    uint64_t riffStart = 0;
    uint32_t riffSize = 0;
    std::vector<WalkedChunk> chunks;
};
std::optional<Walk> walk(const std::string& bytes);

// A FIFO, a folder and a missing path in dir, each with the error kind it must give.
struct NonFile {
    std::filesystem::path path;
    VessaError::Kind kind;
};
std::vector<NonFile> makeNonFiles(const ScratchDir& dir);

// Samples decoded by libsndfile, as 16-bit values.
std::vector<short> sndfileSamples(const std::filesystem::path& path);
// Container metadata as libavformat reports it.
std::map<std::string, std::string> avformatMetadata(const std::filesystem::path& path);
// SHA-256 over the audio packets libavformat reads: unchanged audio, whatever the tags.
std::string audioPacketsHash(const std::filesystem::path& path);
// Writes a second of a sine with libsndfile in the given major/subtype format; empty on success.
std::string writeSndfile(const std::filesystem::path& path, int format, const std::string& title = {});
// Runs a shell command; returns its standard output (trailing newline removed) and exit status.
std::pair<std::string, int> run(const std::string& command);
std::string shellQuote(const std::string& text);

// Fails the nth call (1-based) of one step with the given errno; everything else is the system's.
class FailingOps : public UserFileIO {
public:
    enum class Step { none, access, createTemp, write, copyRange, fsync, rename };
    FailingOps(Step step, int nth, int error) : step_(step), nth_(nth), error_(error) {}

    int access(const char* path, int mode) override;
    int createTemp(const char* path) override;
    ssize_t write(int fd, const void* data, size_t length) override;
    ssize_t copyRange(int in, off_t* inOffset, int out, size_t length) override;
    int fsync(int fd) override;
    int rename(const char* from, const char* to) override;

    int calls(Step step) const { return counts_.contains(step) ? counts_.at(step) : 0; }
    // Runs before a step's call, for tests that change the original mid-write.
    std::function<void(Step)> before;

private:
    bool fails(Step step);
    Step step_;
    int nth_;
    int error_;
    std::map<Step, int> counts_;
};

// No fsync: the fuzz runs thousands of rewrites, and durability is tested elsewhere.
class NoSyncOps : public UserFileIO {
public:
    int fsync(int) override { return 0; }
};

} // namespace vessa::test
