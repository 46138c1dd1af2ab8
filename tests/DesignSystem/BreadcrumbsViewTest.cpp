/*
 * Checks a breadcrumb bar built from a list of titles with optional destinations. Setting the
 * items creates a button per crumb and a chevron between neighbours; a click reaches the
 * navigation handler only for a crumb that has a destination. The remaining tests look at the
 * drawn result, by grabbing pixels or asking for size hints, after the palette, the title or the
 * font changes. Buttons are fetched again after each new item list.
 */
#include "DesignSystem/BreadcrumbsView.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vessa;

namespace {
// The first crumb has no destination and the other two have one, so a single list covers both
// inert and clickable crumbs.
QList<BreadcrumbItem> drums() {
    return {{"Collections", std::nullopt}, {"Kits", SidebarNavigation::folder(2)}, {"Drums", SidebarNavigation::folder(3)}};
}
} // namespace

TEST(Breadcrumbs, ItemsEqualityAndHashTakeBothFields) {
    EXPECT_EQ((BreadcrumbItem{"Kits", SidebarNavigation::folder(2)}), (BreadcrumbItem{"Kits", SidebarNavigation::folder(2)}));
    EXPECT_NE((BreadcrumbItem{"Kits", SidebarNavigation::folder(2)}), (BreadcrumbItem{"Kits", SidebarNavigation::folder(3)}));
    EXPECT_NE((BreadcrumbItem{"Kits", std::nullopt}), (BreadcrumbItem{"Kits", SidebarNavigation::all()}));
    // Equal entries collapse, while the same title with a destination stays apart, which leaves
    // two.
    QSet<BreadcrumbItem> set{{"A", std::nullopt}, {"A", std::nullopt}, {"A", SidebarNavigation::all()}};
    EXPECT_EQ(set.size(), 2);
}

TEST(Breadcrumbs, ChevronsBetweenCrumbsAndClickableOnesNavigate) {
    BreadcrumbsView view;
    std::vector<SidebarNavigation> went;
    view.setOnNavigate([&](const SidebarNavigation& n) { went.push_back(n); });
    view.setItems(drums());
    view.show();
    ASSERT_EQ(view.buttons().size(), 3);
    EXPECT_EQ(view.chevrons().size(), 2);
    EXPECT_EQ(view.buttons()[0]->text(), "Collections");
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // QTest delivers the click synchronously, so an empty list right afterwards proves that a
    // crumb without a destination calls nothing.
    QTest::mouseClick(view.buttons()[0], Qt::LeftButton);
    EXPECT_TRUE(went.empty());
    QTest::mouseClick(view.buttons()[1], Qt::LeftButton);
    QTest::mouseClick(view.buttons()[2], Qt::LeftButton);
    EXPECT_EQ(went, (std::vector<SidebarNavigation>{SidebarNavigation::folder(2), SidebarNavigation::folder(3)}));

    // Only clickable crumbs change the cursor.
    EXPECT_FALSE(view.buttons()[0]->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(view.buttons()[1]->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(view.buttons()[2]->cursor().shape(), Qt::PointingHandCursor);
}

TEST(Breadcrumbs, WithoutActionEveryCrumbIsInertAndASingleCrumbHasNoChevron) {
    BreadcrumbsView view;
    view.setItems(drums());
    for (int i = 0; i < 3; ++i) {
        // Two of these crumbs have a destination, but with no handler set that alone does not make
        // them clickable.
        EXPECT_FALSE(view.isClickable(i));
        // The attribute tells whether the widget has a cursor of its own; cursor() would also
        // report one inherited from a parent.
        EXPECT_FALSE(view.buttons()[i]->testAttribute(Qt::WA_SetCursor));
    }
    view.setItems({{"Recently Added", SidebarNavigation::smartGroup(SmartGroup::recents)}});
    EXPECT_EQ(view.buttons().size(), 1);
    EXPECT_TRUE(view.chevrons().isEmpty());
    view.setItems({});
    EXPECT_TRUE(view.buttons().isEmpty());
}

TEST(Breadcrumbs, CrumbsAndChevronsTakeTheSecondaryColourOfANewTheme) {
    // The application palette is shared by the tests in the process, so it is put back at the end.
    // The assertion that can leave early comes before the change.
    const QPalette saved = QApplication::palette();
    BreadcrumbsView view;
    view.setItems(drums());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::PlaceholderText, QColor(0xb1, 0xb1, 0xb1));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    // The titles: drawn in the secondary colour over the dark window, the fullest glyph pixels
    // are that colour.
    for (QToolButton* button : view.buttons()) {
        const QImage crumb = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Text is antialiased, so edge pixels lie between the window's 0x35 and the ink's 0xb1,
        // and the maximum is the ink itself. The colours are grey, so the red channel is enough.
        int brightest = 0;
        for (int y = 0; y < crumb.height(); ++y)
            for (int x = 0; x < crumb.width(); ++x) brightest = std::max(brightest, qRed(crumb.pixel(x, y)));
        EXPECT_NEAR(brightest, 0xb1, 8) << button->text().toStdString();
    }
    // The chevrons: the secondary colour at 40 %.
    const QImage chevron = view.chevrons()[0]->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < chevron.height(); ++y)
        for (int x = 0; x < chevron.width(); ++x) {
            const QRgb c = chevron.pixel(x, y);
            // Full ink has alpha 0.4 * 255 = 102; anything under 90 is a soft edge and is skipped.
            // ARGB32 is not premultiplied, so red still holds the plain colour at that alpha.
            if (qAlpha(c) < 90) continue; // the strokes' middles, at about 0.4 × 255
            ++inked;
            EXPECT_NEAR(qRed(c), 0xb1, 8);
            EXPECT_LE(qAlpha(c), 104);
        }
    // Without this, a blank pixmap would pass, as the loop would have checked nothing.
    EXPECT_GT(inked, 0);
    QApplication::setPalette(saved);
}

TEST(Breadcrumbs, AnAmpersandInAFolderNameIsShownNotTakenForAMnemonic) {
    BreadcrumbsView view;
    // The second title, with two spaces, is how the first would look if its "&" were swallowed as
    // a mnemonic marker.
    view.setItems({{QStringLiteral("Drums & Bass"), std::nullopt}, {QStringLiteral("Drums  Bass"), std::nullopt}});
    // The crumb makes room for the whole title, its "&" included (as a mnemonic it took none).
    EXPECT_GT(view.buttons()[0]->sizeHint().width(), view.buttons()[1]->sizeHint().width());
    // And draws it: the two crumbs differ where the "&" is.
    view.resize(400, 40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage withAmpersand = view.buttons()[0]->grab().toImage();
    const QImage withSpace = view.buttons()[1]->grab().toImage();
    EXPECT_NE(withAmpersand, withSpace);
}

TEST(Breadcrumbs, ACrumbMeasuredOnceIsMeasuredAgainInANewFont) {
    BreadcrumbsView view;
    view.setItems({{QStringLiteral("All Files"), std::nullopt}});
    QToolButton* crumb = view.buttons()[0];
    // Asking for the size before the font changes matters: a measurement kept from this call would
    // show up as a stale size below.
    const QSize before = crumb->sizeHint();
    EXPECT_GE(before.width(), crumb->fontMetrics().horizontalAdvance(QStringLiteral("All Files")));
    QFont big = view.font();
    big.setPointSize(big.pointSize() * 2);
    view.setFont(big);
    const QSize after = crumb->sizeHint();
    // The font doubles but fixed padding need not, so the check asks for more than one and a half
    // times the old width rather than twice.
    EXPECT_GT(after.width(), before.width() + before.width() / 2);
    EXPECT_GE(after.width(), QFontMetrics(big).horizontalAdvance(QStringLiteral("All Files")));
}
