/*
 * Builds a fixed-size popover that attaches one tag to a set of files. Typing and changes in the
 * tag store both lead to rebuild(), which throws the chips away and lays them out again from the
 * current text and the store's list. A chip click or Enter ends in attach(): directly for an
 * existing tag, or after createTag() has delivered an id for a new one. From there the work is a
 * chain of futures: link, refresh, then finishAction(), which tells the caller and asks to be
 * closed. busy_ spans that whole chain and must be cleared on both its ends, fail() and
 * finishAction().
 */
#include "Features/Tags/AddTagPopoverView.h"

#include <QColorDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "DesignSystem/AppColor.h"
#include "DesignSystem/FlowLayout.h"
#include "DesignSystem/PageControls.h"
#include "DesignSystem/Symbols.h"
#include "DesignSystem/PillPainter.h"
#include "Features/Tags/TagManager.h"
#include "Features/Tags/TagMatching.h"
#include "Features/Tags/TagView.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryOps.h"

namespace vessa {

namespace {

// With this padding kRowWidth comes out at 260 - 2 * 8 - 16 = 228.
constexpr int kPadding = 8;
// The create row and the empty notice span the popover's content width.
constexpr int kRowWidth = AddTagPopoverView::kWidth - 2 * kPadding - 16;
QFont calloutFont(QFont::Weight weight = QFont::Normal) { return sizedFont(12, weight); }

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor());
    label->setPalette(palette);
    return label;
}

// Takes every item out of the flow; the kept widgets are only detached, the others deleted.
void clearFlow(FlowLayout* flow, std::initializer_list<QWidget*> keep) {
    // takeAt() hands the item over, so it has to be deleted here; deleting a layout item leaves
    // its widget alive, which is why the two are handled separately.
    while (QLayoutItem* item = flow->takeAt(0)) {
        QWidget* widget = item->widget();
        if (widget && std::find(keep.begin(), keep.end(), widget) == keep.end()) {
            // Deletion waits for the event loop, so without hiding first the old chip would stay
            // visible over the new layout until then.
            widget->hide();
            widget->deleteLater(); // a chip may be inside its own click
        }
        delete item;
    }
}

} // namespace

AddTagPopoverView::AddTagPopoverView(QList<qint64> assetIds, std::function<void()> onTagChanged, TagManager& tagManager,
                                     QWidget* parent)
    : QWidget(parent), assetIds_(std::move(assetIds)), onTagChanged_(std::move(onTagChanged)), tagManager_(tagManager) {
    // The size never follows the content: a long list of chips scrolls inside instead of
    // stretching the popover.
    setFixedSize(kWidth, kHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(tr("Search or create tag..."));
    field_->setClearButtonEnabled(false);
    auto* fieldHost = new QWidget(this);
    auto* fieldLayout = new QHBoxLayout(fieldHost);
    fieldLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    fieldLayout->addWidget(field_);
    root->addWidget(fieldHost);
    root->addWidget(makeDivider(this));

    scroll_ = new QScrollArea(this);
    // The content takes the viewport's width, so the chips wrap to it; with the horizontal bar
    // off, anything wider could not be reached.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    // The chips, the divider and the spacing share one parent, so hiding this block removes them
    // together and leaves no stray line or gap.
    suggestionsBlock_ = new QWidget(content);
    auto* suggestionsColumn = new QVBoxLayout(suggestionsBlock_);
    suggestionsColumn->setContentsMargins(0, 0, 0, 0);
    suggestionsColumn->setSpacing(0);
    auto* suggestionsHost = new QWidget(suggestionsBlock_);
    suggestionsFlow_ = new FlowLayout(suggestionsHost);
    suggestionsColumn->addWidget(suggestionsHost);
    suggestionsColumn->addSpacing(kPadding);
    suggestionsColumn->addWidget(makeDivider(suggestionsBlock_));
    suggestionsColumn->addSpacing(kPadding);
    column->addWidget(suggestionsBlock_);

    modelNotice_ = secondaryLabel(tr("The sound model is not installed"), calloutFont(), content);
    modelNotice_->setAlignment(Qt::AlignCenter);
    modelNotice_->setContentsMargins(0, 0, 0, kPadding);
    column->addWidget(modelNotice_);

    mainBlockHost_ = new QWidget(content);
    mainFlow_ = new FlowLayout(mainBlockHost_);
    column->addWidget(mainBlockHost_);
    // The stretch takes the spare height, keeping the blocks at the top when there are few chips.
    column->addStretch(1);

    // Created once and kept for the life of the view. It is not put into mainFlow_ here, because
    // rebuild() adds it behind the chips every time; the same goes for emptyNotice_.
    createRow_ = new QWidget(mainBlockHost_);
    createRow_->setFixedWidth(kRowWidth);
    auto* createLayout = new QHBoxLayout(createRow_);
    createLayout->setContentsMargins(0, 0, 0, 0);
    createLayout->addWidget(secondaryLabel(tr("Press Enter to create:"), calloutFont(), createRow_));
    createText_ = new QLabel(createRow_);
    createText_->setFont(calloutFont(QFont::Bold));
    // The label shows what the user typed. With the default automatic format, text such as
    // "<b>x</b>" would be rendered as markup instead of shown as it is.
    createText_->setTextFormat(Qt::PlainText);
    createLayout->addWidget(createText_, 1);
    colorButton_ = new QToolButton(createRow_);
    colorButton_->setAutoRaise(true);
    colorButton_->setToolTip(tr("Select Color"));
    colorButton_->setAccessibleName(tr("Select Color"));
    createLayout->addWidget(colorButton_);
    connect(colorButton_, &QToolButton::clicked, this, &AddTagPopoverView::openColorPicker);

    emptyNotice_ = secondaryLabel(tr("No tags yet, type a name to create one"), calloutFont(), mainBlockHost_);
    emptyNotice_->setFixedWidth(kRowWidth);
    emptyNotice_->setAlignment(Qt::AlignCenter);
    emptyNotice_->setWordWrap(true);

    scroll_->setWidget(content);
    root->addWidget(scroll_, 1);

    // textChanged also fires for setText(), so setSearchText() refreshes the chips just as typing
    // does.
    connect(field_, &QLineEdit::textChanged, this, &AddTagPopoverView::rebuild);
    connect(field_, &QLineEdit::returnPressed, this, &AddTagPopoverView::handleSubmit);
    connect(&tagManager_, &TagManager::allTagsChanged, this, &AddTagPopoverView::rebuild);
    updateColorButton();
    // The first fill has to come last, since rebuild() touches the field, both flows, the notices
    // and the create row without checking for null.
    rebuild();
}

AddTagPopoverView::~AddTagPopoverView() = default;

QList<AudioTag> AddTagPopoverView::filteredTags() const {
    const QString text = searchText();
    if (text.isEmpty()) return tagManager_.allTags();
    QList<AudioTag> out;
    for (const AudioTag& tag : tagManager_.allTags())
        if (tagTitleContains(tag.title, text)) out.append(tag);
    return out;
}

std::optional<AudioTag> AddTagPopoverView::exactMatchTag() const {
    const QString text = searchText();
    for (const AudioTag& tag : tagManager_.allTags())
        if (tagTitleEqualsIgnoringCase(tag.title, text)) return tag;
    return std::nullopt;
}

QString AddTagPopoverView::searchText() const { return field_->text(); }

void AddTagPopoverView::setSearchText(const QString& text) { field_->setText(text); }

// The flag keeps appear() from replacing the choice with a generated colour. The picker calls this
// on every colour change, so the swatch follows it live.
void AddTagPopoverView::pickColor(const QColor& color) {
    newTagColor_ = color;
    hasManuallySelectedColor_ = true;
    updateColorButton();
}

// These four ask isHidden() rather than isVisible(): isVisible() is false while a parent is not on
// screen, whereas isHidden() reports what rebuild() decided even before the popover is shown.
bool AddTagPopoverView::isShowingModelNotice() const { return !modelNotice_->isHidden(); }
bool AddTagPopoverView::isShowingEmptyNotice() const { return !emptyNotice_->isHidden(); }
bool AddTagPopoverView::isShowingCreateRow() const { return !createRow_->isHidden(); }
bool AddTagPopoverView::isShowingSuggestions() const { return !suggestionsBlock_->isHidden(); }
QList<AudioTag> AddTagPopoverView::listedTags() const { return listed_; }
QList<AudioTag> AddTagPopoverView::suggestedChips() const { return suggested_; }

void AddTagPopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can receive several show events; the flag limits the focus, the generated colour
    // and the request for suggestions to the first one.
    if (!appeared_) {
        appeared_ = true;
        appear();
    }
}

// Start-up work left until the first show. The default colour is derived from the number of
// existing tags, unless a colour was already picked by hand.
void AddTagPopoverView::appear() {
    field_->setFocus();
    if (!hasManuallySelectedColor_) {
        newTagColor_ = colorFromHex(generatedTagColor(tagManager_.allTags().size()));
        updateColorButton();
    }
    // Suggestions are requested for exactly one file. With none or several, suggestionsLoaded_
    // stays false, so neither the suggestions nor the model notice appear.
    if (assetIds_.size() != 1) return;
    // Passing this as context runs the continuation on the view's thread and drops it if the view
    // is destroyed before the answer arrives.
    tagManager_.recommendTags(assetIds_.front(), 5).then(this, [this](std::vector<AudioTag> tags) {
        recommendedTags_ = QList<AudioTag>(tags.begin(), tags.end());
        // Separates "no answer yet" from "answered with nothing"; without it the model notice
        // would show while the request is still running.
        suggestionsLoaded_ = true;
        rebuild();
    });
}

// Recomputes everything that depends on the text, the tag list or the suggestions. With the tags
// "Kick" and "Snare", typing "ki" lists Kick and offers the create row; typing "kick" still lists
// Kick but hides the row, because the title now matches exactly.
void AddTagPopoverView::rebuild() {
    const QString text = searchText();
    const auto makeChip = [this](const AudioTag& tag, QWidget* parent) {
        auto* chip = new TagView(tag, {}, parent);
        chip->setCursor(Qt::PointingHandCursor);
        // The tag is captured by value, as the lists it came from can be replaced while the chip
        // still exists.
        connect(chip, &TagView::clicked, this, [this, tag] { chooseTag(tag); });
        return chip;
    };

    // Suggestions belong to the untouched field; the first typed character hides them and clearing
    // the text brings them back.
    const bool showSuggestions = !recommendedTags_.isEmpty() && text.isEmpty();
    clearFlow(suggestionsFlow_, {});
    suggested_.clear();
    if (showSuggestions) {
        auto* header = new QWidget;
        auto* headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        headerLayout->setSpacing(6);
        auto* icon = new QLabel(header);
        Symbols::showOn(icon, QStringLiteral("sparkles"), 12);
        headerLayout->addWidget(icon);
        headerLayout->addWidget(secondaryLabel(tr("Suggested"), styleFont(TextStyle::caption, QFont::Bold), header));
        suggestionsFlow_->addWidget(header);
        for (const AudioTag& tag : recommendedTags_) {
            suggestionsFlow_->addWidget(makeChip(tag, suggestionsFlow_->parentWidget()));
            suggested_.append(tag);
        }
    }
    suggestionsBlock_->setVisible(showSuggestions);
    // Shown only when a single file was asked about, the answer was empty, nothing is typed and
    // the model is missing. An empty answer with the model installed shows no notice.
    modelNotice_->setVisible(assetIds_.size() == 1 && suggestionsLoaded_ && recommendedTags_.isEmpty() &&
                             text.isEmpty() && !tagManager_.isModelInstalled());

    // createRow_ and emptyNotice_ are reused, so they are only taken out of the flow; deleting
    // them would leave the members dangling.
    clearFlow(mainFlow_, {createRow_, emptyNotice_});
    listed_ = filteredTags();
    for (const AudioTag& tag : listed_) mainFlow_->addWidget(makeChip(tag, mainBlockHost_));
    createText_->setText(text);
    // Added after the chips on every pass to keep both at the end of the flow; the visibility set
    // below decides which of them is seen.
    mainFlow_->addWidget(createRow_);
    mainFlow_->addWidget(emptyNotice_);
    createRow_->setVisible(!text.isEmpty() && !exactMatchTag());
    emptyNotice_->setVisible(tagManager_.allTags().isEmpty() && text.isEmpty());
    // Visibility changed after the items were added, so the flow is told to drop any cached
    // geometry.
    mainFlow_->invalidate();
}

void AddTagPopoverView::handleSubmit() {
    if (busy_) return;
    // Trimming serves only this blank test; the match and the new title use the text as typed.
    if (searchText().trimmed().isEmpty()) return;
    if (const auto tag = exactMatchTag()) addExistingTagToAsset(*tag);
    else createAndAddNewTag();
}

void AddTagPopoverView::chooseTag(const AudioTag& tag) {
    if (busy_) return;
    addExistingTagToAsset(tag);
}

void AddTagPopoverView::addExistingTagToAsset(const AudioTag& tag) {
    // A tag without an id cannot be linked. Returning before busy_ is set keeps the popover
    // usable, since nothing would follow to clear it.
    if (!tag.id) return;
    busy_ = true;
    attach(*tag.id);
}

// Creates first, then joins the path of existing tags with the new id. busy_ is set before the
// call so that a second Enter is already refused while the store works.
void AddTagPopoverView::createAndAddNewTag() {
    busy_ = true;
    const QString color = toHexString(newTagColor_).value_or(QStringLiteral("#4A90E2"));
    tagManager_.createTag(searchText(), color).then(this, [this](Result<int64_t> created) {
        if (!created) fail(created.error().description());
        else attach(*created);
    });
}

// Common end of both paths, expecting busy_ to be set already. The tag is linked to all of
// assetIds_ in one call, and finishAction() waits for refreshAll(), so the caller is not told
// before the refresh has ended.
void AddTagPopoverView::attach(int64_t tagId) {
    tagManager_.addTag(tagId, assetIds_).then(this, [this](Result<void> linked) {
        if (!linked) {
            fail(linked.error().description());
            return;
        }
        tagManager_.refreshAll().then(this, [this] { finishAction(); });
    });
}

void AddTagPopoverView::fail(const std::string& description) {
    // Releasing the flag makes Enter and the chips work again. No closeRequested() is sent, so the
    // popover and its text stay for another try.
    busy_ = false;
    showSystemAlert(tr("Failed to Add Tags"), AlertStyle::critical, LibraryOps::unexpectedError(description));
}

void AddTagPopoverView::finishAction() {
    // Queued so that the caller's callback and the closing run from the event loop, after the
    // future's continuation has returned; the call is discarded if the view is gone by then.
    // closeRequested() comes last because the receiver may close the popover in response.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onTagChanged_) onTagChanged_();
            busy_ = false;
            emit closeRequested();
        },
        Qt::QueuedConnection);
}

// The icon does not follow newTagColor_ by itself, so code that changes the colour has to call
// this afterwards.
void AddTagPopoverView::updateColorButton() { colorButton_->setIcon(colorSwatch(newTagColor_, QSize(16, 16), 3)); }

void AddTagPopoverView::openColorPicker() {
    // A child popup, not a modal dialog: a modal window would close the popover around us.
    auto* popup = new QFrame(this, Qt::Popup);
    // Every click builds a new popup; without this attribute closed ones would pile up as children
    // until the view itself is destroyed.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* picker = new QColorDialog(newTagColor_, popup);
    // Turns the dialog from a window of its own into a plain child that the popup's layout can
    // hold.
    picker->setWindowFlags(Qt::Widget);
    // A native dialog could not be embedded. No buttons are needed, since each change is applied
    // at once through currentColorChanged.
    picker->setOptions(QColorDialog::NoButtons | QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    layout->addWidget(picker);
    connect(picker, &QColorDialog::currentColorChanged, this, &AddTagPopoverView::pickColor);
    popup->adjustSize();
    // A popup is placed in screen coordinates, so the button's lower left corner is mapped before
    // the move.
    popup->move(colorButton_->mapToGlobal(QPoint(0, colorButton_->height())));
    popup->show();
}

} // namespace vessa
