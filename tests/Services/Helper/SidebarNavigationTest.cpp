/*
 * Checks the value type that says what the sidebar has selected: its equality, hashing and mapping
 * to a search scope, and the binding that announces changes. One helper supplies a sample of
 * distinct values, and several tests run over all of them. An absent selection and the "all"
 * selection lead to the same search but must stay different values.
 */
#include "DataModels/SidebarNavigation.h"

#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <unordered_set>

using namespace vessa;

namespace {
// The values must differ from each other, since the tests use their positions and their number as
// the expected result. Folder 3 and -3 are both there so that a sign lost in comparing or hashing
// shows up.
std::vector<SidebarNavigation> everyKind() {
    std::vector<SidebarNavigation> values = {SidebarNavigation::all(), SidebarNavigation::folder(3),
                                             SidebarNavigation::folder(4), SidebarNavigation::folder(-3),
                                             SidebarNavigation::tagManagement(), SidebarNavigation::ucsManagement()};
    for (SmartGroup g : kAllSmartGroups) values.push_back(SidebarNavigation::smartGroup(g));
    return values;
}
} // namespace

TEST(SidebarNavigation, EachValueEqualsOnlyItself) {
    const auto values = everyKind();
    // Compares every pair in both orders, so equality has to hold on the diagonal and nowhere
    // else.
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < values.size(); ++j) EXPECT_EQ(values[i] == values[j], i == j) << i << "," << j;
    EXPECT_EQ(SidebarNavigation::folder(3), SidebarNavigation::folder(3));
}

TEST(SidebarNavigation, SetsHoldAValueOnce) {
    QSet<SidebarNavigation> qset;
    std::unordered_set<SidebarNavigation> stdset;
    // Each round builds new objects, so the sets can only recognise them by value. After three
    // rounds the size must still be that of one.
    for (int round = 0; round < 3; ++round)
        for (const auto& v : everyKind()) {
            qset.insert(v);
            stdset.insert(v);
        }
    qset.insert(SidebarNavigation::folder(3));
    EXPECT_EQ(qset.size(), qsizetype(everyKind().size()));
    EXPECT_EQ(stdset.size(), everyKind().size());
    // Equal values need equal hashes, or a hash set could store the same selection twice.
    EXPECT_EQ(qHash(SidebarNavigation::folder(3)), qHash(SidebarNavigation::folder(3)));
}

TEST(SidebarNavigation, AbsenceIsNotAllThoughBothSearchEverything) {
    const std::optional<SidebarNavigation> none;
    const std::optional<SidebarNavigation> all = SidebarNavigation::all();
    EXPECT_NE(none, all);
    EXPECT_EQ(none, std::optional<SidebarNavigation>());
    // The free function turns a missing selection into the scope for everything, the same as an
    // explicit "all".
    EXPECT_EQ(toScope(none), SearchScope::all());
    EXPECT_EQ(toScope(all), SearchScope::all());
}

TEST(SidebarNavigation, ScopeMappingBothWays) {
    EXPECT_EQ(SidebarNavigation::folder(42).toScope(), SearchScope::folder(42));
    EXPECT_EQ(SidebarNavigation::smartGroup(SmartGroup::recents).toScope(), SearchScope::smartGroup(SmartGroup::recents));
    EXPECT_EQ(SidebarNavigation::all().toScope(), SearchScope::all());
    // The management pages have no search scope. This member function says so with nullopt, which
    // differs from the free function's answer for an absent selection.
    EXPECT_EQ(SidebarNavigation::tagManagement().toScope(), std::nullopt);
    EXPECT_EQ(SidebarNavigation::ucsManagement().toScope(), std::nullopt);

    // Each value that has a scope must survive the trip there and back; the management pages are
    // skipped.
    for (const auto& v : everyKind()) {
        if (auto scope = v.toScope()) {
            EXPECT_EQ(SidebarNavigation::fromScope(*scope), v);
        }
    }
    EXPECT_NE(SearchScope::folder(1), SearchScope::folder(2));
    // Folder id 0 is an ordinary id and must not stand for no folder.
    EXPECT_NE(SearchScope::folder(0), SearchScope::all());
    EXPECT_NE(SearchScope::smartGroup(SmartGroup::sfx), SearchScope::smartGroup(SmartGroup::music));
    // Three entries of which two are equal leave a size of 2.
    QSet<SearchScope> scopes{SearchScope::folder(1), SearchScope::folder(1), SearchScope::all()};
    EXPECT_EQ(scopes.size(), 2);
}

TEST(SidebarNavigation, BindingEmitsOnlyOnChange) {
    SidebarNavigationBinding binding;
    QSignalSpy changed(&binding, &SidebarNavigationBinding::changed);
    EXPECT_EQ(binding.value(), SidebarNavigation::all());

    // The binding starts at "all", so setting that again is no change and emits nothing.
    binding.set(SidebarNavigation::all());
    EXPECT_EQ(changed.count(), 0);
    binding.set(SidebarNavigation::folder(3));
    binding.set(SidebarNavigation::folder(3));
    EXPECT_EQ(changed.count(), 1);
    binding.set(SidebarNavigation::smartGroup(SmartGroup::recents));
    binding.set(SidebarNavigation::smartGroup(SmartGroup::recents));
    EXPECT_EQ(changed.count(), 2);
    // Clearing counts as one change and repeating it as none. Going back to "all" below is a
    // change again, although both states search everything.
    binding.set(std::nullopt);
    binding.set(std::nullopt);
    EXPECT_EQ(changed.count(), 3);
    binding.set(SidebarNavigation::all());
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(binding.value(), SidebarNavigation::all());
}
