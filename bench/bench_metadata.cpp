// Metadata services against their floors, on files generated beside the executable:
//   fingerprint of a 1 GiB file          / SHA-256 of 1 MiB in memory          (target <= 1.3)
//   bext rewrite of a 512 MiB WAV        / copy_file_range + fsync of the file (target <= 1.2)
//   writeBasicTags on that WAV           / the same floor                      (target <= 1.3)
//   bext read of that WAV                / open + one 12-byte pread + close    (target <= 5)
#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/FileFingerprint.h"
#include "Services/Metadata/MetadataFileWriter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace vessa;

namespace {

// Resolving /proc/self/exe ties the directory to the executable, whatever the working directory
// is. create_directories accepts an existing directory, so each caller can come through here
// without checking. main deletes the whole tree at the end, so keep nothing here that must survive
// a run.
std::filesystem::path dataDir() {
    auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-metadata-data";
    std::filesystem::create_directories(dir);
    return dir;
}

// Shifting out the low byte first gives little-endian order on any host, as RIFF needs: 48000 is
// 0xBB80 and becomes 80 BB 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// write may take fewer bytes than asked, so the loop resumes at done. An error or a zero return
// aborts, which also stops the run when an earlier open gave -1.
void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}

// Linear congruential generator: unsigned arithmetic wraps modulo 2^32, and the top byte is taken
// because the low bits of such a generator repeat after short periods. Equal seeds give equal
// bytes.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// 1 MiB of data, then a hole up to 1 GiB: the fingerprint reads only the start.
const std::filesystem::path& bigFile() {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static makes the lambda write the file on the first call only, ahead of the timed
    // loop.
    static std::filesystem::path path = [] {
        auto p = dataDir() / "one-gib.bin";
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Same size and seed as the buffer in BM_Sha256Of1MiBInMemory, so the file starts with
        // exactly the bytes the baseline hashes.
        writeAll(fd, pattern(1 << 20, 7));
        if (::ftruncate(fd, 1ll << 30) != 0) std::abort();
        ::close(fd);
        return p;
    }();
    return path;
}

const std::filesystem::path& bigWav() {
    static std::filesystem::path path = [] {
        auto p = dataDir() / "half-gib.wav";
        const uint32_t dataSize = 512u << 20;
        // 16-bit stereo PCM at 48000 Hz: 4 bytes per frame, hence 192000 bytes per second. The
        // explicit length 4 keeps the embedded zero bytes, at which a plain C string would end.
        // The chunk comes to 8 + 16 = 24 bytes.
        std::string fmt = std::string("fmt ") + le32(16) + std::string("\x01\x00\x02\x00", 4) + le32(48000) +
                          le32(192000) + std::string("\x04\x00\x10\x00", 4);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The RIFF size counts everything after itself: 4 for WAVE, 24 for fmt, 8 for the data
        // header and 536870912 of samples, 536870948 in all.
        writeAll(fd, "RIFF" + le32(4 + static_cast<uint32_t>(fmt.size()) + 8 + dataSize) + "WAVE" + fmt + "data" + le32(dataSize));
        std::string piece = pattern(1 << 20, 3);
        // 512 whole pieces fill the chunk exactly. A data size that is not a multiple of 1 MiB
        // would leave the file shorter than its header says.
        for (uint32_t i = 0; i < dataSize / piece.size(); ++i) writeAll(fd, piece);
        ::close(fd);
        return p;
    }();
    return path;
}

void BM_FingerprintOf1GiB(benchmark::State& state) {
    const auto& path = bigFile();
    for (auto _ : state) benchmark::DoNotOptimize(FileFingerprint::generate(path));
}

void BM_Sha256Of1MiBInMemory(benchmark::State& state) {
    std::string data = pattern(1 << 20, 7);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
}

// The floor for both rewriting cases: copy beside the source, flush to disk, then rename. Staying
// in one directory keeps the rename within one file system.
void BM_CopyFileRangeAndFsync(benchmark::State& state) {
    const auto& path = bigWav();
    auto copy = path.parent_path() / ".floor-copy";
    for (auto _ : state) {
        int in = ::open(path.c_str(), O_RDONLY);
        int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        off_t size = ::lseek(in, 0, SEEK_END);
        // lseek has left the descriptor at the end of the file, so the copy needs its own offset,
        // which copy_file_range advances; reading from the descriptor's position would return 0 at
        // once and abort.
        off_t offset = 0;
        while (offset < size)
            if (::copy_file_range(in, &offset, out, nullptr, static_cast<size_t>(size - offset), 0) <= 0) std::abort();
        ::fsync(out);
        ::close(out);
        ::close(in);
        ::rename(copy.c_str(), (path.parent_path() / ".floor-done").c_str());
    }
}

void BM_BextRewrite(benchmark::State& state) {
    const auto& path = bigWav();
    int i = 0;
    for (auto _ : state) {
        // The counter changes the description on each pass, so no iteration asks for the content
        // just written.
        BEXTContent content{"AMBForst Birds " + std::to_string(i++), "KL", "SRC"};
        if (!BEXTFileCodec::write(content, path)) state.SkipWithError("bext write failed");
    }
}

void BM_WriteBasicTags(benchmark::State& state) {
    const auto& path = bigWav();
    int i = 0;
    for (auto _ : state) {
        AudioAsset tags;
        tags.artist = QString::number(i++);
        tags.genre = QStringLiteral("Ambience");
        if (!MetadataFileWriter::writeBasicTags(tags, path)) state.SkipWithError("tag write failed");
    }
}

void BM_BextRead(benchmark::State& state) {
    const auto& path = bigWav();
    // Done before timing, so there is bext data to read even when a filter selects this case
    // alone.
    BEXTFileCodec::write({"AMBForst Birds", "KL", "SRC"}, path);
    for (auto _ : state) benchmark::DoNotOptimize(BEXTFileCodec::read(path));
}

void BM_OpenPreadClose(benchmark::State& state) {
    const auto& path = bigWav();
    char header[12];
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::pread(fd, header, sizeof header, 0));
        ::close(fd);
    }
}

BENCHMARK(BM_FingerprintOf1GiB);
BENCHMARK(BM_Sha256Of1MiBInMemory);
// A fixed count adds "/iterations:4" to the reported name, and the lookups in main spell out that
// suffix; change both together.
BENCHMARK(BM_CopyFileRangeAndFsync)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BextRewrite)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBasicTags)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BextRead);
BENCHMARK(BM_OpenPreadClose);

// Keeps each benchmark's mean real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    // Aggregate rows are passed over. The accumulated time covers the whole run in seconds
    // whatever the display unit, so 2 s over 4 iterations is stored as 0.5. The base call still
    // prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A case that was filtered out has no entry, and its line is then left out; contains comes
    // first because operator[] would insert a zero. Times of 0.33 and 0.30 s give 1.10, "ok"
    // against 1.2. OVER is only printed: the exit status stays 0.
    auto ratio = [&](const char* name, const char* a, const char* b, double target) {
        auto& s = reporter.seconds;
        if (!s.contains(a) || !s.contains(b) || s[b] <= 0) return;
        double r = s[a] / s[b];
        std::printf("%-58s %6.2f  (target <= %.1f) %s\n", name, r, target, r <= target ? "ok" : "OVER");
    };
    std::printf("\nRatios\n");
    ratio("fingerprint of 1 GiB / SHA-256 of 1 MiB in memory", "BM_FingerprintOf1GiB", "BM_Sha256Of1MiBInMemory", 1.3);
    ratio("bext rewrite of 512 MiB / copy_file_range + fsync", "BM_BextRewrite/iterations:4",
          "BM_CopyFileRangeAndFsync/iterations:4", 1.2);
    ratio("writeBasicTags on 512 MiB / copy_file_range + fsync", "BM_WriteBasicTags/iterations:4",
          "BM_CopyFileRangeAndFsync/iterations:4", 1.3);
    ratio("bext read / open + 12-byte pread + close", "BM_BextRead", "BM_OpenPreadClose", 5.0);
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing once the results are out.
    std::filesystem::remove_all(dataDir(), ec);
    return 0;
}
