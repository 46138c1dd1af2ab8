/*
 * Builds the inspector pane once and afterwards only updates it. The constructor creates two
 * pages, an empty notice and a scrolling column of sections, and subscribes to the model's
 * stateChanged signal. A tab click goes to the model, and the model's signal brings control back
 * to refresh(), which picks the page and the tab and refreshes the sections. The tab enum's values
 * serve both as button ids and as page indexes, so the tab pages must be added in the enum's
 * order.
 */
#include "Features/Inspector/InspectorView.h"

#include "DesignSystem/CheckedAccent.h"
#include "DesignSystem/Symbols.h"
#include "Features/Inspector/InspectorRows.h"
#include "Features/Inspector/InspectorSections.h"
#include "Features/Inspector/TagsSection.h"
#include "Features/Inspector/UcsSection.h"

#include <QApplication>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vessa {

namespace {

// Equal stretches above and below the three labels keep them in the middle of the page at any
// height. The parent owns the returned page.
QWidget* makeEmptyState(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* icon = new QLabel(page);
    Symbols::showOn(icon, QStringLiteral("info.square"), 40);
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("No Audio Selected"), page);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(QStringLiteral("Select a file from the list to view details."), page);
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addStretch();
    return page;
}

} // namespace

// The sections must exist before the first refresh(), which uses them without null checks. The
// model is held by reference and must outlive the pane.
InspectorView::InspectorView(InspectorModel& model, QWidget* parent, InspectorViewServices services)
    : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);
    emptyState_ = makeEmptyState(pages_);
    pages_->addWidget(emptyState_);

    scroll_ = new QScrollArea(pages_);
    // The column takes the viewport's width, so long text wraps instead of running off to the
    // side.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The bar stays on so that the column keeps its width, and its labels do not wrap anew, when
    // the content grows taller than the pane.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    // The pane's small control size: its rows in a font a step smaller than the window's, so
    // labels such as "VendorCategory" and placeholders such as "Album or project" fit the pane's
    // default width.
    QFont small = content->font();
    // A 13 pt font becomes 11 pt. Child widgets inherit it unless they set a size of their own.
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    content->setFont(small);
    content->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);

    // A file of an unplugged drive: its details stay readable, and the pane says why it cannot play.
    offline_ = new QLabel(content);
    offline_->setObjectName(QStringLiteral("OFFLINE_NOTICE"));
    offline_->setWordWrap(true);
    offline_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(offline_);

    auto* header = new QHBoxLayout();
    header->setSpacing(0);
    header->addStretch();
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    for (MetadataTab tab : {MetadataTab::metadata, MetadataTab::ucs}) {
        auto* button = new QToolButton(content);
        button->setText(metadataTabTitle(tab));
        button->setCheckable(true);
        button->setAutoRaise(false);
        CheckedAccent::apply(button);
        // The enum value is the button's id: metadata is 0 and ucs is 1. The click handler casts
        // the id back to the tab.
        tabs_->addButton(button, static_cast<int>(tab));
        header->addWidget(button);
    }
    header->addStretch();
    column->addLayout(header);
    // idClicked reports clicks only. The setChecked() in refresh() does not raise it, so drawing
    // the model's tab never writes back to the model.
    connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { model_.setSelectedMetadataTab(static_cast<MetadataTab>(id)); });

    tabPages_ = new QStackedWidget(content);
    metadata_ = new MetadataSection(model, tabPages_);
    tabPages_->addWidget(metadata_);
    ucs_ = new UcsSection(model, tabPages_);
    // The picker keeps this raw pointer, so a catalogue given here must live as long as the
    // section can open the sheet.
    ucs_->setCategoryPicker(ucsBrowserSheetPicker(services.ucsCatalogue));
    tabPages_->addWidget(ucs_);
    // A beep already set on the model is kept. The default captures nothing, so it stays valid in
    // a model that outlives this pane.
    if (!model_.hasBeep()) model_.setBeep([] { QApplication::beep(); });
    column->addWidget(tabPages_);
    alignRowLabels(metadata_);
    alignRowLabels(ucs_);
    tags_ = new TagsSection(model, std::move(services.tagStore), content);
    column->addWidget(tags_);
    locations_ = new LocationsSection(model, content);
    column->addWidget(locations_);
    properties_ = new PropertiesSection(model, content);
    column->addWidget(properties_);
    column->addStretch();
    scroll_->setWidget(content);
    pages_->addWidget(scroll_);

    connect(&model_, &InspectorModel::stateChanged, this, &InspectorView::refresh);
    // Draws the state the model already has, since the signal only announces later changes.
    refresh();
}

// An id without a button gives null, and the cast passes that null on.
QToolButton* InspectorView::tabButton(MetadataTab tab) const {
    return qobject_cast<QToolButton*>(tabs_->button(static_cast<int>(tab)));
}

// Answers from the page on screen, so it tells what the last refresh() chose, not what the model
// holds now.
bool InspectorView::isShowingEmptyState() const { return pages_->currentWidget() == emptyState_; }

// Runs in full with or without a file, so the sections' own refresh() is also called while the
// empty page shows.
void InspectorView::refresh() {
    pages_->setCurrentWidget(model_.file() ? static_cast<QWidget*>(scroll_) : emptyState_);
    // The file is tested first because file() may be null. With several files the notice stays
    // hidden, even if the focused one is offline.
    const bool offline = model_.file() && !model_.isBatchMode() && model_.file()->isOffline();
    offline_->setVisible(offline);
    if (offline) offline_->setText(model_.file()->offlineNotice());
    if (auto* button = tabs_->button(static_cast<int>(model_.selectedMetadataTab()))) button->setChecked(true);
    const int page = static_cast<int>(model_.selectedMetadataTab());
    tabPages_->setCurrentIndex(page);
    metadata_->refresh();
    ucs_->refresh();
    tags_->refresh();
    locations_->setVisible(!model_.isBatchMode());
    locations_->refresh();
    properties_->refresh();
}

} // namespace vessa
