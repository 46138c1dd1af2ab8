// The pane's content fits the pane: at the width the main window gives the inspector by default
// and at the narrowest its split allows, nothing in either tab (one file or several) reaches past
// the scroll area's viewport, which shows no horizontal scroll bar to reach it.
#include "tests/Features/Inspector/InspectorFixture.h"

#include "Features/Inspector/InspectorSections.h"
#include "Features/Inspector/InspectorView.h"
#include "Features/Inspector/UcsSection.h"
#include "Features/Inspector/WriteMetadataAction.h"
#include "DesignSystem/BreadcrumbsView.h"
#include "tests/support/CheckedLook.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace vessa::test {
namespace {

// The inspector's pane in a 1200-point window: the sidebar takes a fifth, and of the 960 beside
// it the inspector takes a quarter by default and a fifth at the narrowest.
constexpr int kDefaultPaneWidth = 240;
constexpr int kNarrowestPaneWidth = 192;

// Whether `widget` lies inside a scroll area nested in `content` (its own viewport clips it).
bool insideNestedScrollArea(const QWidget* widget, const QWidget* content) {
    for (const QWidget* up = widget->parentWidget(); up && up != content; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up)) return true;
    return false;
}

QString describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text += QStringLiteral(" \"") + button->text() + u'"';
    if (!widget->objectName().isEmpty()) text += QStringLiteral(" #") + widget->objectName();
    return text;
}

class InspectorLayout : public InspectorTest {
protected:
    void TearDown() override {
        view.reset();
        InspectorTest::TearDown();
    }
    InspectorView& pane(int width) {
        if (!view) {
            view = std::make_unique<InspectorView>(*model);
            view->show();
        }
        view->resize(width, 800);
        settle();
        return *view;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Every shown widget of the content lies within the viewport's width.
    void expectContentFits(const char* what) {
        SCOPED_TRACE(std::string(what) + " at " + std::to_string(view->width()));
        QScrollArea* scroll = view->scrollArea();
        ASSERT_TRUE(scroll->isVisibleTo(view.get()));
        QWidget* viewport = scroll->viewport();
        QWidget* content = scroll->widget();
        EXPECT_LE(content->width(), viewport->width());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        int checked = 0;
        for (QWidget* child : content->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(content) || insideNestedScrollArea(child, content)) continue;
            const QRect area(child->mapTo(viewport, QPoint(0, 0)), child->size());
            EXPECT_GE(area.left(), 0) << describe(child).toStdString();
            EXPECT_LE(area.right(), viewport->width() - 1)
                << describe(child).toStdString() << " ends at " << area.right() << " of " << viewport->width();
            ++checked;
        }
        EXPECT_GT(checked, 20) << "the sections were not shown";
    }

    std::unique_ptr<InspectorView> view;
};

TEST_F(InspectorLayout, BothTabsFitThePaneInBothModes) {
    const int64_t a = addAsset(QStringLiteral("Thunder_Rolling_Distant_Long_Take_01.wav"));
    const int64_t b = addAsset(QStringLiteral("b.wav"));
    write([&](Connection& db) {
        db.run("UPDATE audioAsset SET ucsCatID = 'AMBForst', ucsFxName = 'Distant thunder rolling over the hills', comment = ? WHERE id = ?",
               "A long comment that has to wrap inside the box rather than widen the pane it sits in", a);
    });
    attach(a, addTag(QStringLiteral("Outdoor")));
    const struct {
        const char* mode;
        std::initializer_list<int64_t> ids;
    } modes[] = {{"one file", {a}}, {"two files", {a, b}}};
    for (const auto& mode : modes) {
        select(a, mode.ids);
        for (const int width : {kDefaultPaneWidth, kNarrowestPaneWidth}) {
            model->setSelectedMetadataTab(MetadataTab::metadata);
            pane(width);
            expectContentFits(mode.mode);
            // The write button is still there, only its title gives way.
            QPushButton* write = view->metadataSection()->writeAction()->button();
            EXPECT_TRUE(write->isVisibleTo(view.get()));
            EXPECT_GT(write->width(), 40);
            model->setSelectedMetadataTab(MetadataTab::ucs);
            settle();
            expectContentFits(mode.mode);
            // A value wider than its field shows its beginning.
            QLineEdit* fxName = view->ucsSection()->row(BatchInspectorField::ucsFxName)->field();
            EXPECT_EQ(fxName->cursorPosition(), 0) << fxName->text().toStdString();
        }
    }
    // A wide pane leaves the content as it was: the write button shows its whole title.
    model->setSelectedMetadataTab(MetadataTab::metadata);
    pane(520);
    QPushButton* write = view->metadataSection()->writeAction()->button();
    EXPECT_GE(write->width(), write->fontMetrics().horizontalAdvance(write->text()));
}

TEST_F(InspectorLayout, AnOfflineFileSaysWhichFolderIsOfflineAndStillFits) {
    const int64_t a = addAsset(QStringLiteral("rain.wav"));
    const int64_t b = addAsset(QStringLiteral("wind.wav"));
    SearchResultFile offline = rowOf(a);
    offline.bookmarkData = "the root's bookmark";
    offline.absoluteURL.reset();
    offline.folderPath = QStringLiteral("Field Recordings/Weather");
    model->setInputs(offline, {a});
    awaitLoad();
    pane(kNarrowestPaneWidth);
    ASSERT_TRUE(view->offlineNotice()->isVisibleTo(view.get()));
    EXPECT_EQ(view->offlineNotice()->text(),
              "The folder “Field Recordings” is offline: connect its drive to preview and play this file.");
    expectContentFits("offline");

    SearchResultFile online = offline;
    online.absoluteURL = QUrl::fromLocalFile(pathOf(QStringLiteral("rain.wav")));
    model->setInputs(online, {a});
    awaitLoad();
    settle();
    EXPECT_FALSE(view->offlineNotice()->isVisibleTo(view.get()));
    // Several files: the notice belongs to one file's view.
    model->setInputs(offline, {a, b});
    awaitLoad();
    settle();
    EXPECT_FALSE(view->offlineNotice()->isVisibleTo(view.get()));
}

TEST_F(InspectorLayout, LabelsAndPlaceholdersShowWholeAtTheDefaultWidth) {
    const int64_t a = addAsset(QStringLiteral("a.wav"));
    select(a, {a});
    for (const MetadataTab tab : {MetadataTab::metadata, MetadataTab::ucs}) {
        model->setSelectedMetadataTab(tab);
        pane(kDefaultPaneWidth);
        int fields = 0;
        for (QLineEdit* field : view->scrollArea()->widget()->findChildren<QLineEdit*>()) {
            if (!field->isVisibleTo(view.get()) || field->placeholderText().isEmpty()) continue;
            ++fields;
            // The text area of a frameless field is its width less 2 px of the style's margins on each side.
            const int room = field->width() - 4;
            EXPECT_GE(room, field->fontMetrics().horizontalAdvance(field->placeholderText()))
                << field->placeholderText().toStdString();
        }
        EXPECT_GT(fields, 3);
        int labels = 0;
        for (QLabel* label : view->scrollArea()->widget()->findChildren<QLabel*>(QStringLiteral("rowLabel"))) {
            if (!label->isVisibleTo(view.get())) continue;
            ++labels;
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString();
        }
        EXPECT_GT(labels, 3);
    }
}

TEST_F(InspectorLayout, EachLocationTakesOneLineOfCrumbs) {
    const int64_t library = addFolder(QStringLiteral("Library"), std::nullopt);
    const int64_t impacts = addFolder(QStringLiteral("Impacts"), library);
    const int64_t favs = addFolder(QStringLiteral("Favs"), std::nullopt, FolderType::collection);
    const int64_t id = addAsset(QStringLiteral("hit.wav"));
    link(impacts, id);
    link(favs, id);
    select(id, {id});
    pane(kDefaultPaneWidth);
    const auto& trails = view->locationsSection()->trails();
    ASSERT_EQ(trails.size(), 2u);
    for (BreadcrumbsView* trail : trails) {
        ASSERT_FALSE(trail->buttons().isEmpty());
        int crumb = 0;
        for (QToolButton* button : trail->buttons()) crumb = std::max(crumb, button->height());
        EXPECT_LE(trail->height(), crumb + 4);
    }
    // Neighbouring trails are one crumb and the section's spacing apart.
    EXPECT_LE(trails[1]->y() - trails[0]->y(), trails[0]->height() + 8);
}

TEST_F(InspectorLayout, TheCheckedTabShowsTheAccentInBothThemes) {
    const int64_t a = addAsset(QStringLiteral("a.wav"));
    select(a, {a});
    model->setSelectedMetadataTab(MetadataTab::metadata);
    pane(kDefaultPaneWidth);
    QToolButton* metadata = view->tabButton(MetadataTab::metadata);
    QToolButton* ucs = view->tabButton(MetadataTab::ucs);
    ASSERT_TRUE(metadata->isChecked());
    for (const Theme& theme : bothThemes()) {
        ScopedAppPalette scoped(theme.palette);
        EXPECT_GT(distanceFromHighlight(ucs) - distanceFromHighlight(metadata), kAccentMargin) << theme.name;
        model->setSelectedMetadataTab(MetadataTab::ucs);
        settle();
        ASSERT_TRUE(ucs->isChecked());
        EXPECT_GT(distanceFromHighlight(metadata) - distanceFromHighlight(ucs), kAccentMargin) << theme.name;
        model->setSelectedMetadataTab(MetadataTab::metadata);
        settle();
    }
}

} // namespace
} // namespace vessa::test
