// Shared pieces of the UCS tests: a small catalogue written at test time, a manager over it
// with a recording alert sink, a stand-in record and text embedders behind the seam.
#pragma once

#include "DataModels/AudioAsset.h"
#include "Extensions/Resources.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Metadata/UCSManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vessa::testing {

inline UCSCategory row(QString category, QString sub, QString catID, QString catShort, QString zhCategory,
                       QString zhSub, std::optional<QString> synonyms = std::nullopt,
                       std::optional<QString> synonymsZh = std::nullopt,
                       std::optional<QString> explanations = std::nullopt) {
    return UCSCategory{category, sub, catID, catShort, explanations, synonyms, zhCategory, zhSub, synonymsZh};
}

// DOORS/WOOD = DOORWood; DOORS carries two short codes; RAIN's CatID equals its category name
// and THUN equals its short code; BEEPS and Beeps differ only by case, as do two subcategories.
inline std::vector<UCSCategory> fixtureRows() {
    return {
        row("DOORS", "WOOD", "DOORWood", "DOOR", "门", "木门", "creak, hinge", "木头门", "Wooden doors."),
        row("DOORS", "METAL", "DOORMetl", "DOOR", "门", "金属门", "steel"),
        row("DOORS", "SLIDING", "DOORSlid", "DRSL", "门", "推拉门", "glide"),
        row("RAIN", "GENERAL", "RAIN", "RAIN", "雨", "通用", "rain, drizzle;shower"),
        row("RAIN", "GLASS", "RAINGlas", "RAIN", "雨", "玻璃", "window, pane"),
        row("WEATHER", "THUNDER", "THUN", "THUN", "天气", "雷", "rumble"),
        row("BEEPS", "Tone", "BEEPTone", "BEEP", "提示音", "音调"),
        row("BEEPS", "TONE", "BEEPTonU", "BEEP", "提示音", "大音调"),
        row("Beeps", "soft", "BPSSoft", "BPS", "提示音", "柔和"),
    };
}

inline QByteArray categoriesJson(const std::vector<UCSCategory>& rows) {
    nlohmann::json array = nlohmann::json::array();
    for (const UCSCategory& r : rows) array.push_back(r.toJson());
    return QByteArray::fromStdString(array.dump(4));
}

inline QByteArray topCategoriesJson(const std::vector<UCSCategory>& rows) {
    nlohmann::json object = nlohmann::json::object();
    for (const UCSCategory& r : rows) {
        const std::string key = r.category.toStdString();
        const QString previous = object.contains(key) ? QString::fromStdString(object[key].get<std::string>()) : QString();
        object[key] = (previous.isEmpty() ? r.subCategory : previous + ", " + r.subCategory).toStdString();
    }
    return QByteArray::fromStdString(object.dump(4));
}

// A UCS map file: the CatIDs as one JSON array.
inline QByteArray ucsMapJson(const QStringList& catIDs) {
    nlohmann::json array = nlohmann::json::array();
    for (const QString& id : catIDs) array.push_back(id.toStdString());
    return QByteArray::fromStdString(array.dump());
}

inline void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

struct Alert {
    QString title;
    QString message;
};

// A folder with a catalogue, top categories and a Models/ folder, and managers over it.
class CatalogueFolder {
public:
    CatalogueFolder() {
        EXPECT_TRUE(dir_.isValid());
        setCatalogue(fixtureRows());
    }
    void setCatalogue(const std::vector<UCSCategory>& rows) {
        writeFile(categoriesPath(), categoriesJson(rows));
        writeFile(topPath(), topCategoriesJson(rows));
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString categoriesPath() const { return path("UCS_Categories.json"); }
    QString topPath() const { return path("UCS_TopCategories.json"); }
    QString modelsPath() const { return path("Models"); }

    std::unique_ptr<UCSManager> manager() {
        return std::make_unique<UCSManager>(
            UCSManager::Locations{categoriesPath(), topPath(), {modelsPath()}},
            [this](const QString& title, const QString& message) { alerts.push_back({title, message}); });
    }

    std::vector<Alert> alerts;

private:
    QTemporaryDir dir_;
};

// The real catalogue from the build's resources, with model folders the test chooses.
inline std::unique_ptr<UCSManager> realCatalogue(QStringList modelDirectories = {},
                                                 std::vector<Alert>* alerts = nullptr) {
    UCSManager::Locations locations = UCSManager::defaultLocations();
    locations.modelDirectories = std::move(modelDirectories);
    return std::make_unique<UCSManager>(locations, [alerts](const QString& title, const QString& message) {
        if (alerts) alerts->push_back({title, message});
    });
}

// A vector of the model's space: components by index.
inline std::vector<float> vectorOf(std::initializer_list<std::pair<int, float>> components) {
    std::vector<float> v(Embeddings::kDimension, 0.0f);
    for (auto [index, value] : components) v[static_cast<std::size_t>(index)] = value;
    return v;
}

inline Embeddings embeddingsOf(const std::vector<std::vector<float>>& rows) {
    Embeddings e(rows.size(), Embeddings::kDimension);
    for (std::size_t r = 0; r < rows.size(); ++r) std::copy(rows[r].begin(), rows[r].end(), e.row(r));
    return e;
}

// A text tower stand-in: answers each call with the embedder function, counting calls.
class FakeTextEmbedder : public TextEmbedder {
public:
    using Answer = std::function<Result<Embeddings>(const std::vector<std::string>&, int call)>;
    explicit FakeTextEmbedder(Answer answer) : answer_(std::move(answer)) {}
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>& texts, bool optimize,
                                         std::optional<AudioIntent> intent) override {
        EXPECT_FALSE(optimize);
        EXPECT_FALSE(intent.has_value());
        received.push_back(texts);
        return answer_(texts, calls++);
    }
    int calls = 0;
    std::vector<std::vector<std::string>> received;

private:
    Answer answer_;
};

// The folder holding the published catalogue the resources are generated from.
inline QString ucsSourceFolder() {
    const QString overridden = qEnvironmentVariable("VESSA_UCS_SOURCE");
    if (!overridden.isEmpty()) return overridden;
    return QStringLiteral(VESSA_SOURCE_DIR "/../shared/ucs");
}

} // namespace vessa::testing
