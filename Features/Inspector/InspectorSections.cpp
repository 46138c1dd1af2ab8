/*
 * Builds the metadata, locations and properties sections of the pane on one shared InspectorModel,
 * held by reference, so it must outlive them. Each constructor sets up its widgets and ends with
 * refresh(), which is called again to show a changed model. The metadata section keeps its rows
 * and updates them in place, while the other two replace theirs, and only when the content differs
 * from shown_. Edits, saves and breadcrumb clicks go back to the model.
 */
#include "Features/Inspector/InspectorSections.h"

#include "Features/Inspector/WriteMetadataAction.h"
#include "DesignSystem/BreadcrumbsView.h"
#include "DesignSystem/PageControls.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vessa {

// Appends to the end of the layout, so a section calls it before adding its own content.
QLabel* addSectionHeader(QVBoxLayout* layout, const QString& title, QWidget* parent) {
    layout->addSpacing(8);
    layout->addWidget(makeSunkenDivider(parent));
    layout->addSpacing(8);
    auto* header = new QLabel(title, parent);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    header->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(header);
    return header;
}

// ---------- metadata ----------

MetadataSection::MetadataSection(InspectorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    // Both file name rows are built here, and refresh() shows one of them. The name is saved
    // through saveRecord(), the other fields one at a time through saveEditableField().
    fileName_ = new VessaFileNameRow(QStringLiteral("File Name"), QStringLiteral("File Name"), model.fileNameBinding(),
                                     model.fileExtension(), [this] { model_.saveRecord(); }, this);
    batchFileName_ = new VessaPropertyRow(QStringLiteral("File Name"), model.selectionSummaryText(), false, this);
    comment_ = new VessaMultilineEditableRow(QStringLiteral("Comment"),
                                             model.placeholder(BatchInspectorField::comment, QStringLiteral("Add description...")),
                                             model.editableStringBinding(BatchInspectorField::comment),
                                             [this] { model_.saveEditableField(BatchInspectorField::comment); }, this);
    layout_->addWidget(fileName_);
    layout_->addWidget(batchFileName_);
    layout_->addSpacing(4);
    layout_->addWidget(comment_);
    layout_->addSpacing(4);
    const std::vector<std::tuple<BatchInspectorField, QString, QString>> fields = {
        {BatchInspectorField::artist, QStringLiteral("Artist"), QStringLiteral("Creator")},
        {BatchInspectorField::albumTitle, QStringLiteral("Album"), QStringLiteral("Album or project")},
        {BatchInspectorField::genre, QStringLiteral("Genre"), QStringLiteral("Genre")},
        {BatchInspectorField::grouping, QStringLiteral("Grouping"), QStringLiteral("Grouping")},
    };
    for (const auto& [field, label, fallback] : fields) {
        auto* row = new VessaEditableRow(label, model.placeholder(field, fallback), model.editableStringBinding(field),
                                         [this, field] { model_.saveEditableField(field); }, this);
        layout_->addWidget(row);
        // The fallback is kept because refresh() asks the model for the placeholder again.
        rows_.push_back({field, fallback, row});
    }
    layout_->addSpacing(4);
    write_ = new WriteMetadataAction(model, this);
    layout_->addWidget(write_);
    refresh();
}

// Covers only the one-line rows in rows_. The comment has its own widget, so asking for it gives
// nullptr, as does any other field not listed.
VessaEditableRow* MetadataSection::row(BatchInspectorField field) const {
    for (const FieldRow& r : rows_)
        if (r.field == field) return r.row;
    return nullptr;
}

void MetadataSection::refresh() {
    const bool batch = model_.isBatchMode();
    fileName_->setVisible(!batch);
    batchFileName_->setVisible(batch);
    batchFileName_->setValue(model_.selectionSummaryText());
    fileName_->setFileExtension(model_.fileExtension());
    fileName_->refresh();
    // The fallback repeats the constructor's text; change both together.
    comment_->setPlaceholder(model_.placeholder(BatchInspectorField::comment, QStringLiteral("Add description...")));
    comment_->refresh();
    for (const FieldRow& r : rows_) {
        r.row->setPlaceholder(model_.placeholder(r.field, r.fallback));
        r.row->refresh();
    }
    write_->refresh();
}

// ---------- locations ----------

LocationsSection::LocationsSection(InspectorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    addSectionHeader(layout_, QStringLiteral("Locations"), this);
    refresh();
}

void LocationsSection::refresh() {
    // Rebuilding is skipped when the paths are unchanged and each has its trail. With no paths at
    // first, the section is just its header.
    if (model_.currentFolderPaths() == shown_ && trails_.size() == shown_.size()) return;
    shown_ = model_.currentFolderPaths();
    // Deletion waits for the event loop, so a refresh set off from a trail's own navigation
    // callback does not destroy the trail while it is still running.
    for (BreadcrumbsView* trail : trails_) trail->deleteLater();
    trails_.clear();
    for (const LocationPath& path : shown_) {
        auto* trail = new BreadcrumbsView(this);
        trail->setItems(path);
        trail->setOnNavigate([this](const SidebarNavigation& navigation) { model_.requestNavigation(navigation); });
        // One line of crumbs: a scroll area's own minimum height would leave a tall empty band
        // under every location.
        trail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Measured after setItems(), with the crumbs in place.
        trail->setFixedHeight(trail->sizeHint().height());
        layout_->addWidget(trail);
        trails_.push_back(trail);
    }
}

// ---------- properties ----------

PropertiesSection::PropertiesSection(InspectorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    addSectionHeader(layout, QStringLiteral("Properties"), this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(120);
    layout->addWidget(progress_);
    auto* rows = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    layout->addWidget(rows);
    refresh();
}

// Asks for the bar's own hidden flag. isVisible() would also be false while the pane around it is
// not shown.
bool PropertiesSection::isShowingProgress() const { return !progress_->isHidden(); }

void PropertiesSection::refresh() {
    std::vector<PropertyRowValue> rows;
    bool loaded = true;
    // A single record counts only outside batch mode. In batch mode with no records loaded yet,
    // both tests fail: the old rows go and the progress bar shows.
    if (model_.dbRecord() && !model_.isBatchMode()) rows = PropertyFormat::singleRows(*model_.dbRecord());
    else if (!model_.batchRecords().empty()) rows = PropertyFormat::batchRows(model_.batchRecords(), model_.selectionSummaryText());
    else loaded = false;
    progress_->setVisible(!loaded);
    // Equal rows keep their widgets, so a refresh without new values does not disturb a text
    // selection in them.
    if (rows == shown_ && rows_.size() == shown_.size()) return;
    shown_ = rows;
    for (VessaPropertyRow* row : rows_) row->deleteLater();
    rows_.clear();
    for (const PropertyRowValue& value : shown_) {
        // Adding the row to rowsLayout_ moves it from this section to the inner rows widget, which
        // then owns it.
        auto* row = new VessaPropertyRow(value.label, value.value, false, this);
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
}

} // namespace vessa
