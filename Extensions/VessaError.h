// VessaError: the one typed failure of the project. Plain C++ (no Qt), so the model library
// uses it without linking the core; Result<T> is how fallible calls return.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vessa {

class VessaError {
public:
    // Callers branch on the kind, never on the text. New kinds are added where a caller needs
    // to tell a failure apart from the others.
    enum class Kind {
        generic,
        invalidArgument,
        notFound,
        io,
        database,        // SQLite reported an error
        decode,          // a stored value could not be read back into a record
        encode,          // a value could not be stored (for example a NaN)
        migration,
        busy,            // a pool call from inside one of its own closures, or a locked resource
        cancelled,
        unsupported,
        modelNotInstalled,
        filesUnreachable, // library files that cannot be located on disk (nothing was done)
        trashFailed,      // moving a library file to the trash, or removing it afterwards, failed
        notWAV,          // not a RIFF/WAVE file (also after a leading ID3v2 tag)
        rf64Unsupported, // a rewrite would need a RIFF size of 4 GiB or more
        fileWriteFailed, // a temporary file beside the target could not be created
        fileChanged,     // someone else changed the file while it was being rewritten or read
        notRegularFile,  // a directory, FIFO, device or socket where a file was expected
        unsupportedFormat, // no tag engine file type accepts the file's content
        noUCSData,       // the asset has no UCS CatID to write
        // The audio loader's four failures.
        propertiesReadFailed,
        decoderCreationFailed,
        bufferCreationFailed,
        invalidAudioData,
        // The log-mel front end's construction failures (its codes 1 and 2).
        melFiltersUnreadable,
        fftSetupFailed,
        invalidQueryVector, // a search vector that is not 1024 finite floats
        embeddingShapeInvalid, // the audio encoder returned fewer values than the batch needs
        // Folder scan and single-file import.
        volumeMissing,      // a folder's directory is empty and is not the bookmarked one
        duplicateAsset,     // the same fingerprint already lies in the import's target folder
        unreadableAudioFile, // an import's file could not be fingerprinted or read
        importTargetInvalid, // not a local library folder, or the file lies elsewhere
    };

    VessaError() = default;
    VessaError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

    Kind kind() const noexcept { return kind_; }
    // User-readable UTF-8 text, shown after "An unexpected error occurred: ".
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept { return description_.c_str(); }

    bool is(Kind kind) const noexcept { return kind_ == kind; }

    static VessaError notFound(std::string text) { return {Kind::notFound, std::move(text)}; }
    static VessaError invalidArgument(std::string text) { return {Kind::invalidArgument, std::move(text)}; }
    static VessaError io(std::string text) { return {Kind::io, std::move(text)}; }
    static VessaError database(std::string text) { return {Kind::database, std::move(text)}; }
    static VessaError decode(std::string text) { return {Kind::decode, std::move(text)}; }
    static VessaError encode(std::string text) { return {Kind::encode, std::move(text)}; }
    static VessaError cancelled(std::string text = "The operation was cancelled.") {
        return {Kind::cancelled, std::move(text)};
    }
    static VessaError modelNotInstalled() {
        return {Kind::modelNotInstalled, "The sound model is not installed"};
    }

private:
    Kind kind_ = Kind::generic;
    std::string description_;
};

template <typename T>
using Result = std::expected<T, VessaError>;

// Thrown across a job's boundary (closures of the connection pool, background jobs) and turned
// back into a Result by whoever runs the job.
struct VessaException : VessaError {
    explicit VessaException(VessaError error) : VessaError(std::move(error)) {}
};

[[noreturn]] inline void raise(VessaError error) { throw VessaException(std::move(error)); }

// Unwraps a Result inside a closure: the error travels on as an exception.
template <typename T>
T valueOrThrow(Result<T> result) {
    if (!result) raise(std::move(result.error()));
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

} // namespace vessa
