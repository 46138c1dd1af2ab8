#include "Services/Metadata/FileFingerprint.h"

#include "Services/Metadata/SafeFileReplace.h"

#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace vessa::FileFingerprint {

std::expected<std::string, VessaError> generate(const std::filesystem::path& path) {
    const std::string name = path.string();
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::unexpected(fileError(errno, name));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(VessaError(VessaError::Kind::notRegularFile, name + ": not a regular file"));
    if (info.st_size <= 0) return std::string(emptyFileFingerprint);

    // O_NONBLOCK, and the same inode as the stat: a FIFO swapped in meanwhile cannot block us.
    struct stat opened {};
    auto fd = openRegularFileForReading(name, &opened);
    if (!fd) return std::unexpected(fd.error());
    UniqueFd guard(*fd);
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
        return std::unexpected(VessaError(VessaError::Kind::fileChanged, "The file changed while it was being read: " + name));

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(VessaError::io("SHA-256 is not available."));
    // Read in pieces that stay in cache; a file that grew since the stat is hashed over what is
    // there now, up to the first MiB, with the size the stat reported.
    std::array<unsigned char, 128 * 1024> buffer;
    size_t total = 0;
    while (total < hashedPrefixBytes) {
        size_t want = std::min(buffer.size(), hashedPrefixBytes - total);
        ssize_t n = ::read(guard.get(), buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(fileError(errno, name));
        }
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1)
            return std::unexpected(VessaError::io("SHA-256 failed."));
        total += static_cast<size_t>(n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::unexpected(VessaError::io("SHA-256 failed."));

    static const char hex[] = "0123456789abcdef";
    std::string out = std::to_string(static_cast<unsigned long long>(info.st_size));
    out.push_back('_');
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

} // namespace vessa::FileFingerprint
