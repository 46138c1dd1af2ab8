/*
 * Draws the UCS tab: three read-only category rows, the editable text rows and a preview of the
 * proposed file name with a rename button. Both widgets hold only a reference to the model and
 * pass their actions to it; refresh() reads the result back. Typing in a row refreshes just the
 * preview, while a full refresh goes through all rows. Choosing a category runs through a
 * replaceable picker, which reports the choice and the closing through two separate callbacks.
 */
#include "Features/Inspector/UcsSection.h"

#include "DesignSystem/PageControls.h"
#include "DesignSystem/Symbols.h"
#include "Features/UCS/UCSBrowserView.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vessa {

// ---------- rename preview ----------

RenamePreview::RenamePreview(InspectorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    layout->addSpacing(4);
    layout->addWidget(makeSunkenDivider(this));
    layout->addSpacing(4);
    preview_ = new QLabel(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // An explicit size, so the smaller font of the surrounding pane does not change it.
    mono.setPointSizeF(10);
    preview_->setFont(mono);
    preview_->setForegroundRole(QPalette::PlaceholderText);
    preview_->setWordWrap(true);
    preview_->setMinimumWidth(1); // a name longer than the pane is wide must not widen it
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(preview_);
    button_ = makeElidingButton(QStringLiteral("Rename file"), this);
    progress_ = addBusyIndicator(button_);
    layout->addWidget(button_);
    // Only asks the model to rename. The button's state and the busy indicator follow at the next
    // refresh().
    connect(button_, &QPushButton::clicked, this, [this] { model_.renameToProposedUCSFileName(); });
    refresh();
}

void RenamePreview::refresh() {
    const auto proposal = model_.proposedUCSFileName();
    // Without a proposal the whole widget disappears, its divider included, and the old text is
    // left in the hidden label.
    setVisible(proposal.has_value());
    if (!proposal) return;
    preview_->setText(QStringLiteral("Preview: ") + *proposal);
    // Disabled while a rename runs, so a second click cannot start another one.
    button_->setEnabled(!model_.isRenaming());
    progress_->setVisible(model_.isRenaming());
}

// ---------- UCS section ----------

UcsSection::UcsSection(InspectorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* catLine = new QHBoxLayout();
    catID_ = new VessaPropertyRow(QStringLiteral("CatID"), QString(), false, this);
    catLine->addWidget(catID_, 1);
    assign_ = new QToolButton(this);
    assign_->setIcon(Symbols::icon(QStringLiteral("pencil")));
    assign_->setToolTip(QStringLiteral("Assign or change UCS Category"));
    catLine->addWidget(assign_, 0, Qt::AlignVCenter);
    autofill_ = new QToolButton(this);
    autofill_->setIcon(Symbols::icon(QStringLiteral("wand.and.stars")));
    autofill_->setToolTip(QStringLiteral("Autofill from Metadata"));
    catLine->addWidget(autofill_, 0, Qt::AlignVCenter);
    layout->addLayout(catLine);
    layout->addSpacing(4);
    category_ = new VessaPropertyRow(QStringLiteral("Category"), QString(), false, this);
    layout->addWidget(category_);
    layout->addSpacing(4);
    subCategory_ = new VessaPropertyRow(QStringLiteral("SubCategory"), QString(), false, this);
    layout->addWidget(subCategory_);
    layout->addSpacing(4);

    connect(assign_, &QToolButton::clicked, this, [this] {
        // The flag is raised before the picker runs, so a picker that closes at once still lowers
        // it last.
        model_.setShowingUCSSelection(true);
        if (!picker_) return;
        // The picker may return long before the user decides, as the sheet below does. The guarded
        // pointer turns both callbacks into no-ops once the section is gone.
        QPointer<UcsSection> self(this);
        picker_(
            this,
            [self](bool isCategory, const QString& catID) {
                if (self) self->model_.chooseUCSCategory(isCategory, catID);
            },
            [self] {
                if (self) self->model_.setShowingUCSSelection(false);
            });
    });
    connect(autofill_, &QToolButton::clicked, this, [this] { model_.autofillUCSFromMetadata(); });

    // The order here is the order on screen. The third text is the fallback placeholder, kept in
    // rows_ because refresh() needs it again.
    const std::vector<std::tuple<BatchInspectorField, QString, QString>> fields = {
        {BatchInspectorField::ucsFxName, QStringLiteral("FXName"), QStringLiteral("Description")},
        {BatchInspectorField::ucsCreatorID, QStringLiteral("CreatorID"), QStringLiteral("Sound designer...")},
        {BatchInspectorField::ucsSourceID, QStringLiteral("SourceID"), QStringLiteral("Project / Library")},
        {BatchInspectorField::ucsUserCategory, QStringLiteral("UserCategory"), QStringLiteral("Optional")},
        {BatchInspectorField::ucsVendorCategory, QStringLiteral("VendorCategory"), QStringLiteral("Optional")},
        {BatchInspectorField::ucsUserData, QStringLiteral("UserData"), QStringLiteral("Optional")},
    };
    for (const auto& [field, label, fallback] : fields) {
        // The save callback copies the field, since this local table is gone once the constructor
        // ends.
        auto* row = new VessaEditableRow(label, model.placeholder(field, fallback), model.editableStringBinding(field),
                                         [this, field] { model_.saveEditableField(field); }, this);
        // Typing changes the proposed name at once.
        connect(row->field(), &QLineEdit::textEdited, this, [this] { preview_->refresh(); });
        layout->addWidget(row);
        rows_.push_back({field, fallback, row});
    }
    // Created last so that it sits below the rows. The typing handlers above use preview_, but
    // textEdited comes only from user input, so none of them runs before it is set.
    preview_ = new RenamePreview(model, this);
    layout->addWidget(preview_);
    refresh();
}

// Fields that are not on this tab, such as artist or comment, give null.
VessaEditableRow* UcsSection::row(BatchInspectorField field) const {
    for (const FieldRow& r : rows_)
        if (r.field == field) return r.row;
    return nullptr;
}

// Safe to repeat: it creates nothing and only copies the model's current values into the existing
// widgets.
void UcsSection::refresh() {
    catID_->setValue(model_.ucsCatIDValue());
    category_->setValue(model_.ucsCategoryValue());
    subCategory_->setValue(model_.ucsSubCategoryValue());
    // No new category can be chosen while a batch change is still being applied.
    assign_->setEnabled(!model_.isApplyingBatchChange());
    // Autofill is offered for a single file only.
    autofill_->setVisible(!model_.isBatchMode());
    for (const FieldRow& r : rows_) {
        // The placeholder is asked for on each refresh, since the model decides whether the
        // fallback or another text applies.
        r.row->setPlaceholder(model_.placeholder(r.field, r.fallback));
        r.row->refresh();
    }
    preview_->refresh();
}

// Returns a closure that builds a new sheet for each call. The catalogue pointer is captured as
// given, null included, and is not owned.
UcsSection::CategoryPicker ucsBrowserSheetPicker(UCSViewModel* catalogue) {
    return [catalogue](QWidget* parent, std::function<void(bool, const QString&)> onSelect, std::function<void()> onClosed) {
        // The sheet is attached to the top-level window rather than to the section. Of the chosen
        // node, only its kind and its id are passed on.
        auto* sheet = new UCSBrowserSheet(
            [onSelect = std::move(onSelect)](const UCSBrowserNode& node) { onSelect(node.isCategory, node.catID); },
            parent ? parent->window() : nullptr, catalogue);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // finished is emitted on accept and on reject, so onClosed runs after a choice as well as
        // after a cancel.
        QObject::connect(sheet, &QDialog::finished, sheet, [onClosed = std::move(onClosed)] { onClosed(); });
        // open() is window-modal and returns at once, so the sheet has to live on the heap and
        // delete itself when closed.
        sheet->open();
    };
}

} // namespace vessa
