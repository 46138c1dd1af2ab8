/*
 * Presents a list of categories and their sub-categories to Qt views as a read-only tree of two
 * levels. Each index carries its place in the tree in its internal id, so nodeAt can go from an
 * index to its node and parent from a child to its category without any lookup table. index and
 * indexOfId must pack that id in the same way, since the other methods decode it. All answers come
 * from nodes_, which setNodes replaces as a whole.
 */
#include "Features/UCS/UCSBrowserModel.h"

#include "DesignSystem/Symbols.h"
#include "DesignSystem/PillPainter.h"

#include <QFontDatabase>

namespace vessa {

namespace {
// Category rows carry 0 as internal id; a sub-category row its category's row + 1.
constexpr quintptr kCategory = 0;
} // namespace

UCSBrowserModel::UCSBrowserModel(bool isChinese, QObject* parent) : QAbstractItemModel(parent), isChinese_(isChinese) {}

void UCSBrowserModel::setNodes(std::vector<UCSBrowserNode> nodes) {
    // The list has to change between the two reset calls. The reset makes views drop their
    // indexes, current row and open rows, so whoever calls this must restore them afterwards.
    beginResetModel();
    nodes_ = std::move(nodes);
    endResetModel();
}

// Gives null for an invalid or out-of-range index. The pointer leads into nodes_, so it must not
// be kept across the next setNodes.
const UCSBrowserNode* UCSBrowserModel::nodeAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    if (index.internalId() == kCategory) {
        return index.row() < int(nodes_.size()) ? &nodes_[std::size_t(index.row())] : nullptr;
    }
    // Undoes the + 1: internal id 3 means the category in row 2, and index.row() then counts
    // within its children.
    const std::size_t category = std::size_t(index.internalId() - 1);
    if (category >= nodes_.size() || !nodes_[category].children) return nullptr;
    const auto& children = *nodes_[category].children;
    return index.row() < int(children.size()) ? &children[std::size_t(index.row())] : nullptr;
}

// Searches in display order, each category before its own children, and returns the first match if
// an id occurs twice.
QModelIndex UCSBrowserModel::indexOfId(const QString& id) const {
    for (std::size_t c = 0; c < nodes_.size(); ++c) {
        if (nodes_[c].id == id) return createIndex(int(c), 0, kCategory);
        if (!nodes_[c].children) continue;
        const auto& children = *nodes_[c].children;
        for (std::size_t s = 0; s < children.size(); ++s)
            if (children[s].id == id) return createIndex(int(s), 0, quintptr(c + 1));
    }
    return {};
}

const UCSBrowserNode* UCSBrowserModel::findNode(const QString& id, const std::vector<UCSBrowserNode>& nodes) {
    for (const UCSBrowserNode& node : nodes) {
        if (node.id == id) return &node;
        if (node.children)
            if (const UCSBrowserNode* found = findNode(id, *node.children)) return found;
    }
    return nullptr;
}

QString UCSBrowserModel::nameText(const UCSBrowserNode& node, bool isChinese) {
    const QString& name = node.isCategory ? node.category : node.subCategory;
    if (!isChinese) return name;
    return name + u'(' + (node.isCategory ? node.categoryZh : node.subCategoryZh) + u')';
}

QString UCSBrowserModel::synonymsText(const UCSBrowserNode& node, bool isChinese) {
    if (isChinese && !node.synonymsZh.isEmpty()) return node.synonyms + u'(' + node.synonymsZh + u')';
    return node.synonyms;
}

QModelIndex UCSBrowserModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount_) return {};
    if (!parent.isValid()) return row < int(nodes_.size()) ? createIndex(row, column, kCategory) : QModelIndex();
    // Only categories can be parents; below a sub-category there is no third level.
    if (parent.internalId() != kCategory) return {};
    const UCSBrowserNode* category = nodeAt(parent);
    if (!category || !category->children || row >= int(category->children->size())) return {};
    // Child row 4 of the category in row 2 becomes row 4 with internal id 3. The + 1 keeps
    // children of category row 0 apart from category rows, whose id is 0.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex UCSBrowserModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kCategory) return {};
    // The parent index is in column 0 whatever the child's column, following the Qt convention
    // that children hang off the first column.
    return createIndex(int(child.internalId() - 1), 0, kCategory);
}

int UCSBrowserModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(nodes_.size());
    // Children are reported under column 0 only, so the other cells of a category row count as
    // leaves.
    if (parent.column() != 0 || parent.internalId() != kCategory) return 0;
    const UCSBrowserNode* node = nodeAt(parent);
    return node && node->children ? int(node->children->size()) : 0;
}

int UCSBrowserModel::columnCount(const QModelIndex&) const { return columnCount_; }

QVariant UCSBrowserModel::data(const QModelIndex& index, int role) const {
    const UCSBrowserNode* node = nodeAt(index);
    if (!node) return {};
    const int column = index.column();
    switch (role) {
    case idRole: return node->id;
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        QString text;
        switch (column) {
        case nameColumn: text = nameText(*node, isChinese_); break;
        case catIDColumn: text = node->catID; break; // empty on category rows
        case catShortColumn: text = node->catShortDisplay; break;
        case explanationsColumn: text = node->explanations; break;
        case synonymsColumn: text = synonymsText(*node, isChinese_); break;
        default: break;
        }
        // Only the two long text columns offer their text as a tooltip; the others return an empty
        // variant, so no tooltip appears for them.
        if (role == Qt::ToolTipRole && column != explanationsColumn && column != synonymsColumn) return {};
        return text;
    }
    case Qt::DecorationRole:
        if (column == nameColumn && node->isCategory) return Symbols::icon(QStringLiteral("folder.fill"));
        return {};
    case Qt::FontRole:
        // Bold type and the folder icon set category rows apart, in the name column only.
        if (column == nameColumn) return sizedFont(13, node->isCategory ? QFont::Bold : QFont::Normal);
        return sizedFont(12, QFont::Normal, column == catIDColumn || column == catShortColumn);
    case Qt::ForegroundRole:
        if (column != nameColumn) return secondaryColor();
        return {};
    default: return {};
    }
}

QVariant UCSBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case nameColumn: return tr("Category / SubCategory");
    case catIDColumn: return tr("CatID");
    case catShortColumn: return tr("CatShort");
    case explanationsColumn: return tr("Explanations");
    case synonymsColumn: return tr("Synonyms");
    default: return {};
    }
}

} // namespace vessa
