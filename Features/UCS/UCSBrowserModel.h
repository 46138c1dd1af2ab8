// UCSBrowserModel: the two-level table of the UCS browser over the node list of one search text
// (categories with their sub-categories), five columns: name, CatID, CatShort, explanations,
// synonyms. The list is set whole once per text change, never rebuilt while painting; picks
// look their node up in it.
#pragma once

#include "Services/Metadata/UCSViewModel.h"

#include <QAbstractItemModel>

#include <vector>

namespace vessa {

class UCSBrowserModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { nameColumn, catIDColumn, catShortColumn, explanationsColumn, synonymsColumn, columnCount_ };
    static constexpr int idRole = Qt::UserRole + 1;

    explicit UCSBrowserModel(bool isChinese, QObject* parent = nullptr);

    void setNodes(std::vector<UCSBrowserNode> nodes);
    const std::vector<UCSBrowserNode>& nodes() const { return nodes_; }
    bool isChinese() const { return isChinese_; }

    const UCSBrowserNode* nodeAt(const QModelIndex& index) const;
    // The row of the node with this id (column 0), invalid when the list lacks it.
    QModelIndex indexOfId(const QString& id) const;
    // Depth first: a node's children are searched before its next sibling.
    static const UCSBrowserNode* findNode(const QString& id, const std::vector<UCSBrowserNode>& nodes);

    // The name cell: with the Chinese display the Chinese name follows in brackets, even empty.
    static QString nameText(const UCSBrowserNode& node, bool isChinese);
    // The synonyms cell: the Chinese synonyms follow in brackets only when there are some.
    static QString synonymsText(const UCSBrowserNode& node, bool isChinese);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool isChinese_;
    std::vector<UCSBrowserNode> nodes_;
};

} // namespace vessa
