/*
 * Shows the UCS browser as a full page and turns each pick into a search token. The browser calls
 * pagePick with the picked node, tokenOf maps that node to a token, the token joins the search
 * model's criteria, and the navigation selection is cleared last. The search model and the
 * navigation are held by reference, so both must outlive this view.
 */
#include "Features/UCS/AllUCSView.h"

#include <QVBoxLayout>

#include "DataModels/SidebarNavigation.h"
#include "Features/SearchBar/SearchViewModel.h"

namespace vessa {

AllUCSView::AllUCSView(SearchViewModel& searchViewModel, SidebarNavigationBinding& currentNavigation, QWidget* parent,
                       UCSViewModel* ucsViewModel)
    : QWidget(parent), searchViewModel_(searchViewModel), currentNavigation_(currentNavigation) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new UCSBrowserView(false, [this](const UCSBrowserNode& node) { pagePick(node); }, this, ucsViewModel);
    layout->addWidget(browser_);
}

UCSToken AllUCSView::tokenOf(const UCSBrowserNode& node) {
    UCSToken token;
    token.category = node.category;
    token.categoryZh = node.categoryZh;
    if (node.isCategory) {
        // For a category the short code goes into catID, and the sub-category and synonym fields
        // keep their defaults.
        token.catID = node.catShort;
        return token;
    }
    token.subCategory = node.subCategory;
    token.catID = node.catID;
    token.synonyms = node.synonyms;
    token.subCategoryZh = node.subCategoryZh;
    token.synonymsZh = node.synonymsZh;
    return token;
}

void AllUCSView::pagePick(const UCSBrowserNode& node) {
    // The criteria go back whole, in one assignment; the model's pipeline starts the search.
    SearchCriteria criteria = searchViewModel_.criteria();
    criteria.selectedUCS.insert(tokenOf(node));
    searchViewModel_.setCriteria(criteria);
    currentNavigation_.set(std::nullopt);
}

} // namespace vessa
