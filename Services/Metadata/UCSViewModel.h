// UCSViewModel: the UCS catalogue shaped for the interface: a category tree filtered by a
// search text (the category browser) and a flat token list for the search bar's completion.
// Built once from the catalogue on the GUI thread; every call afterwards is one filtering pass.
#pragma once

#include "Services/Metadata/UCSManager.h"
#include "Services/Metadata/UCSToken.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vessa {

struct UCSBrowserNode {
    QString id;
    bool isCategory = false;
    QString category;
    QString subCategory;
    QString catID;
    QString catShort;
    QString catShortDisplay;
    QString explanations;
    QString synonyms;
    QString categoryZh;
    QString subCategoryZh;
    QString synonymsZh;
    std::optional<std::vector<UCSBrowserNode>> children; // category nodes only

    bool operator==(const UCSBrowserNode&) const = default;
};

class UCSViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSet<QString> expandedIds READ expandedIds WRITE setExpandedIds NOTIFY expandedIdsChanged)

public:
    struct CategoryNode {
        QString category;
        QString catShort;       // the first of catShorts
        QStringList catShorts;  // distinct short codes of the rows, ascending
        std::vector<UCSCategory> items; // rows sorted by subCategory, ascending
    };

    // The shared instance over UCSManager::shared(); first use must be on the GUI thread.
    static UCSViewModel& shared();
    explicit UCSViewModel(const UCSManager& manager, QObject* parent = nullptr);

    const std::vector<CategoryNode>& rawNodes() const { return rawNodes_; }
    const std::vector<UCSToken>& allFlatUCSTokens() const { return tokens_; }

    // Every category with the rows matching the text (all rows for an empty text).
    std::vector<UCSBrowserNode> getBrowserNodes(const QString& searchText) const;
    // At most 10 tokens matching the query; none for an empty query.
    std::vector<UCSToken> getFlatUCSTokens(const QString& query) const;

    QSet<QString> expandedIds() const { return expandedIds_; }
    void setExpandedIds(const QSet<QString>& ids);

signals:
    void expandedIdsChanged();

private:
    // English fields lower-cased once in the user's locale; Chinese fields are matched as stored.
    struct RowSearch {
        QString english[6]; // category, subCategory, catID, catShort, explanations, synonyms
        const UCSCategory* row;
    };
    struct TokenSearch {
        QString english[3]; // category, subCategory, catID
    };

    void buildNodes(const UCSManager& manager);
    void prebuildFlatTokens();
    UCSBrowserNode categoryNode(const CategoryNode& node) const;
    static UCSBrowserNode subcategoryNode(const UCSCategory& row);

    QSet<QString> expandedIds_;
    std::vector<CategoryNode> rawNodes_;
    std::vector<std::vector<RowSearch>> rowSearch_; // per node, per item
    std::vector<QString> categoryExplanations_;     // per node
    std::vector<UCSToken> tokens_;
    std::vector<TokenSearch> tokenSearch_;
};

} // namespace vessa
