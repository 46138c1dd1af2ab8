/*
 * Answers the browse tree and completion searches from tables built once in the constructor.
 * buildNodes groups and sorts the catalogue rows by category and prepares their lower-case search
 * texts; prebuildFlatTokens then flattens those groups, so it has to run second. The explanations
 * and row searches run parallel to rawNodes_, and tokenSearch_ to tokens_, all matched by index.
 * Row searches also point into rawNodes_, which must therefore stay unchanged after construction.
 * Queries are lower-cased through the system locale, just as the tables are.
 */
#include "Services/Metadata/UCSViewModel.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace vessa {

namespace {

constexpr std::size_t kMaxCompletionTokens = 10;

} // namespace

// The static local is initialised once, even when the first calls come from several threads.
UCSViewModel& UCSViewModel::shared() {
    static UCSViewModel* instance = new UCSViewModel(UCSManager::shared()); // never freed, as every service
    return *instance;
}

UCSViewModel::UCSViewModel(const UCSManager& manager, QObject* parent) : QObject(parent) {
    buildNodes(manager);
    prebuildFlatTokens();
}

// An equal set emits nothing, so a listener that writes the same value back does not start a loop.
void UCSViewModel::setExpandedIds(const QSet<QString>& ids) {
    if (ids == expandedIds_) return;
    expandedIds_ = ids;
    emit expandedIdsChanged();
}

void UCSViewModel::buildNodes(const UCSManager& manager) {
    // Holds indices, not pointers, because rawNodes_ may reallocate as categories are added.
    QHash<QString, std::size_t> nodeByCategory;
    for (const UCSCategory& row : manager.rows()) {
        auto it = nodeByCategory.constFind(row.category);
        if (it == nodeByCategory.cend()) {
            it = nodeByCategory.insert(row.category, rawNodes_.size());
            rawNodes_.push_back(CategoryNode{row.category, {}, {}, {}});
        }
        rawNodes_[*it].items.push_back(row);
    }
    for (CategoryNode& node : rawNodes_) {
        // Rows with equal subcategory names keep their catalogue order.
        std::stable_sort(node.items.begin(), node.items.end(), [](const UCSCategory& a, const UCSCategory& b) {
            return codePointLess(a.subCategory, b.subCategory);
        });
        for (const UCSCategory& row : node.items)
            if (!node.catShorts.contains(row.catShort)) node.catShorts.append(row.catShort);
        std::sort(node.catShorts.begin(), node.catShorts.end(),
                  [](const QString& a, const QString& b) { return codePointLess(a, b); });
        // Short codes "B", "A", "B" become the list "A", "B", so catShort is "A" and categoryNode
        // displays "A/B".
        node.catShort = node.catShorts.value(0);
    }
    std::stable_sort(rawNodes_.begin(), rawNodes_.end(),
                     [](const CategoryNode& a, const CategoryNode& b) { return codePointLess(a.category, b.category); });

    const QLocale locale = QLocale::system();
    // Runs after both sorts: the stored row pointers and the parallel indices would be wrong if
    // nodes or rows moved later.
    for (const CategoryNode& node : rawNodes_) {
        categoryExplanations_.push_back(manager.topCategoryExplanations().value(node.category));
        std::vector<RowSearch>& searches = rowSearch_.emplace_back();
        for (const UCSCategory& row : node.items) {
            searches.push_back(RowSearch{{locale.toLower(row.category), locale.toLower(row.subCategory),
                                          locale.toLower(row.catID), locale.toLower(row.catShort),
                                          locale.toLower(row.explanations.value_or(QString())),
                                          locale.toLower(row.synonyms.value_or(QString()))},
                                         &row});
        }
    }
}

void UCSViewModel::prebuildFlatTokens() {
    const QLocale locale = QLocale::system();
    for (const CategoryNode& node : rawNodes_) {
        UCSToken category;
        category.category = node.category;
        category.catID = node.catShort;
        // The category's Chinese name is taken from its first row in sorted order.
        if (!node.items.empty()) category.categoryZh = node.items.front().categoryZh;
        // subCategory is still unset, which makes this a category token. It goes in ahead of its
        // rows, so completion offers the category before its subcategories.
        tokens_.push_back(category);
        for (const UCSCategory& row : node.items)
            tokens_.push_back(UCSToken::ofRow(row));
    }
    // The slots are category, subcategory and CatID, in that order; getFlatUCSTokens reads them by
    // number.
    for (const UCSToken& token : tokens_)
        tokenSearch_.push_back(TokenSearch{{locale.toLower(token.category),
                                            token.subCategory ? locale.toLower(*token.subCategory) : QString(),
                                            locale.toLower(token.catID)}});
}

// Absent explanations and synonyms become empty strings in the node.
UCSBrowserNode UCSViewModel::subcategoryNode(const UCSCategory& row) {
    UCSBrowserNode node;
    node.id = row.catID;
    node.category = row.category;
    node.subCategory = row.subCategory;
    node.catID = row.catID;
    node.catShort = row.catShort;
    node.catShortDisplay = row.catShort;
    node.explanations = row.explanations.value_or(QString());
    node.synonyms = row.synonyms.value_or(QString());
    node.categoryZh = row.categoryZh;
    node.subCategoryZh = row.subCategoryZh;
    node.synonymsZh = row.synonymsZh.value_or(QString());
    return node;
}

// The argument must be an element of rawNodes_ itself, not a copy, because its index is worked out
// from its address.
UCSBrowserNode UCSViewModel::categoryNode(const CategoryNode& node) const {
    UCSBrowserNode result;
    result.id = QStringLiteral("CAT_") + node.category;
    result.isCategory = true;
    result.category = node.category;
    result.catShort = node.catShort;
    result.catShortDisplay = node.catShorts.join(u'/');
    result.explanations = categoryExplanations_[static_cast<std::size_t>(&node - rawNodes_.data())];
    if (!node.items.empty()) result.categoryZh = node.items.front().categoryZh;
    // Creates an empty child list, which getBrowserNodes dereferences when it adds the first
    // matching row.
    result.children.emplace();
    return result;
}

// An empty query returns the full tree. Each row is searched with its category name too, so a
// query that matches the category name keeps all of that category's rows.
std::vector<UCSBrowserNode> UCSViewModel::getBrowserNodes(const QString& searchText) const {
    const QString q = QLocale::system().toLower(searchText);
    std::vector<UCSBrowserNode> result;
    for (std::size_t n = 0; n < rawNodes_.size(); ++n) {
        std::optional<UCSBrowserNode> category;
        for (const RowSearch& search : rowSearch_[n]) {
            const UCSCategory& row = *search.row;
            bool matches = q.isEmpty();
            for (const QString& field : search.english) {
                if (matches) break;
                matches = field.contains(q);
            }
            matches = matches || row.categoryZh.contains(q) || row.subCategoryZh.contains(q) ||
                      (row.synonymsZh && row.synonymsZh->contains(q));
            if (!matches) continue;
            // The parent is created at the first matching row, so a category without matches is
            // left out.
            if (!category) category = categoryNode(rawNodes_[n]);
            category->children->push_back(subcategoryNode(row));
        }
        if (category) result.push_back(std::move(*category));
    }
    return result;
}

std::vector<UCSToken> UCSViewModel::getFlatUCSTokens(const QString& query) const {
    const QString q = QLocale::system().toLower(query);
    std::vector<UCSToken> result;
    // Without this return an empty query would match every token, as each string contains the
    // empty string.
    if (q.isEmpty()) return result;
    // The scan stops at the tenth match, so results are the first ten in category order, not the
    // ten closest.
    for (std::size_t i = 0; i < tokens_.size() && result.size() < kMaxCompletionTokens; ++i) {
        const UCSToken& token = tokens_[i];
        const TokenSearch& search = tokenSearch_[i];
        // Explanations are not searched here, unlike in getBrowserNodes, so a word found only
        // there yields no completion.
        const bool matches = search.english[0].contains(q) || (token.subCategory && search.english[1].contains(q)) ||
                             search.english[2].contains(q) || (token.synonyms && token.synonyms->contains(q)) ||
                             (token.categoryZh && token.categoryZh->contains(q)) ||
                             (token.subCategoryZh && token.subCategoryZh->contains(q)) ||
                             (token.synonymsZh && token.synonymsZh->contains(q));
        if (matches) result.push_back(token);
    }
    return result;
}

} // namespace vessa
