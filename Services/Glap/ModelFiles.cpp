/*
 * Derives the two Models folders once, at construction, and touches the disk only in locate, which
 * tries them in a fixed order.
 */
#include "Services/Glap/ModelFiles.h"

#include <system_error>
#include <utility>

namespace vessa {

namespace {
std::filesystem::path modelsFolder(const std::filesystem::path& base) {
    // An empty base stays empty: joined with "Models" it would become a relative path, looked up
    // in the working directory instead of skipped by locate.
    return base.empty() ? std::filesystem::path() : base / "Models";
}
} // namespace

ModelFiles::ModelFiles(std::filesystem::path supportDirectory, std::filesystem::path resourceDirectory)
    : supportModels_(modelsFolder(supportDirectory)), resourceModels_(modelsFolder(resourceDirectory)) {}

std::optional<std::filesystem::path> ModelFiles::locate(std::string_view name) const {
    for (const auto* folder : {&supportModels_, &resourceModels_}) {
        if (folder->empty()) continue;
        auto candidate = *folder / std::filesystem::path(name);
        // With an error_code the check does not throw, so an unreadable folder counts as a miss
        // and the search goes on.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

} // namespace vessa
