// AllUCSView: the UCS page. Its whole content is the browser in page mode; a picked category or
// sub-category becomes a UCS token of the current search, and the navigation is cleared so the
// main view returns to the results.
#pragma once

#include "Features/UCS/UCSBrowserView.h"
#include "Services/Metadata/UCSToken.h"

#include <QWidget>

namespace vessa {

class SearchViewModel;
class SidebarNavigationBinding;

class AllUCSView : public QWidget {
    Q_OBJECT
public:
    AllUCSView(SearchViewModel& searchViewModel, SidebarNavigationBinding& currentNavigation, QWidget* parent = nullptr,
               UCSViewModel* ucsViewModel = nullptr);

    UCSBrowserView* browser() const { return browser_; }

    // The token of a node: a category by its short code, a sub-category with all its fields.
    static UCSToken tokenOf(const UCSBrowserNode& node);

private:
    void pagePick(const UCSBrowserNode& node);

    SearchViewModel& searchViewModel_;
    SidebarNavigationBinding& currentNavigation_;
    UCSBrowserView* browser_ = nullptr;
};

} // namespace vessa
