// ModelFiles: where the model's files are found. The user's models folder (the support folder's
// Models/) wins over the application's resource folder, so that installed weights replace the
// stand-ins. The folders are passed in: the model library knows nothing of Qt's paths, and tests
// give temporary ones.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vessa {

class ModelFiles {
public:
    // supportDirectory: the application support folder (its Models/ is searched first);
    // resourceDirectory: the application's resource folder (its Models/ is searched next).
    // Either may be empty, and is then skipped.
    ModelFiles(std::filesystem::path supportDirectory, std::filesystem::path resourceDirectory);

    // The first existing regular file "Models/<name>" in the support folder, then in the
    // resources; none when neither has it.
    std::optional<std::filesystem::path> locate(std::string_view name) const;

    const std::filesystem::path& supportModelsDirectory() const { return supportModels_; }
    const std::filesystem::path& resourceModelsDirectory() const { return resourceModels_; }

    static constexpr std::string_view melFiltersFileName = "glap_mel_filters.json";

private:
    std::filesystem::path supportModels_;
    std::filesystem::path resourceModels_;
};

} // namespace vessa
