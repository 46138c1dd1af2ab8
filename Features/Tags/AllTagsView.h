// AllTagsView: the All Tags page, shown while the navigation is the tag page. Every tag as a
// card with its colour, title and file count, searchable by title, sorted by name in letter
// groups or by use; tags are created, edited and deleted here, and a card click makes the tag a
// pill of the current search and leaves the page. View state only: the lists and every write
// belong to the tag store.
#pragma once

#include "Features/Tags/TagEditDialog.h"
#include "Features/Tags/TagGridIndex.h"
#include "Features/Tags/TagSortOption.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vessa {

class SearchViewModel;
class Settings;
class SidebarNavigationBinding;
class TagEditDialog;
class TagGridView;
class TagManager;

class AllTagsView : public QWidget {
    Q_OBJECT
public:
    // Empty store or settings: the shared ones.
    AllTagsView(SearchViewModel& searchViewModel, SidebarNavigationBinding& currentNavigation, QWidget* parent = nullptr,
                TagManager* tagManager = nullptr, Settings* settings = nullptr);
    ~AllTagsView() override;

    TagSortOption sortOption() const { return sortOption_; }
    void setSortOption(TagSortOption option);
    QString searchText() const;
    void setSearchText(const QString& text);

    // The page's actions, as the buttons and menus call them.
    void openCreate();
    void openEdit(const AudioTag& tag);
    void requestDelete(const AudioTag& tag);
    void clickCard(const TagWithCount& item);
    void saveTag();
    const std::optional<AudioTag>& tagToDelete() const { return tagToDelete_; }

    const TagGridIndex& index() const { return index_; }
    TagGridView* grid() const { return grid_; }
    QLabel* countLabel() const { return countLabel_; }
    QLineEdit* searchField() const { return searchField_; }
    QToolButton* clearButton() const { return clearButton_; }
    QToolButton* sortButton() const { return sortButton_; }
    QToolButton* createButton() const { return createButton_; }
    TagEditDialog* editDialog() const { return dialog_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildIndex();
    void redraw();
    void showCardMenu(int entry, const QPoint& globalPosition);
    void openDialog(bool editing, const QString& name, const QColor& color);
    void closeDialog();

    SearchViewModel& searchViewModel_;
    SidebarNavigationBinding& currentNavigation_;
    TagManager& tagManager_;
    Settings& settings_;

    TagSortOption sortOption_ = TagSortOption::nameAsc;
    std::optional<AudioTag> editingTag_;
    std::optional<AudioTag> tagToDelete_;
    TagGridIndex index_;
    bool saving_ = false;

    QLabel* countLabel_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QToolButton* createButton_ = nullptr;
    TagGridView* grid_ = nullptr;
    QPointer<TagEditDialog> dialog_;
};

} // namespace vessa
