/*
 * Shows the model's tags as removable chips and hosts the add-tag popup. Clicks only change the
 * model; the widgets follow when the owner calls refresh(), which compares the model's tags with
 * the copy behind the current chips, and the model's popover flag with the open frame. The popup
 * deletes itself on close, and its hidden() signal clears the flag however it was dismissed, so
 * the model and the screen end up in step.
 */
#include "Features/Inspector/TagsSection.h"

#include "DesignSystem/FlowLayout.h"
#include "Features/Inspector/InspectorSections.h"
#include "DesignSystem/PillPainter.h"
#include "Features/Tags/AddTagPopoverView.h"
#include "Features/Tags/TagManager.h"
#include "Features/Tags/TagView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace vessa {

namespace {

// Draws at twice the size for sharp high-density screens: a side of 14 gives 28 by 28 pixels. The
// ratio is set before painting, so the painter still works in 14 by 14 units.
QIcon tintedSymbol(const QString& name, const QColor& color, int side) {
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSymbol(painter, QRectF(0, 0, side, side), name, color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// ---------- popup frame ----------

TagPopoverFrame::TagPopoverFrame(QWidget* anchor) : QFrame(anchor, Qt::Popup), anchor_(anchor) {
    // The frame is a child of its anchor but a window of its own. Closing it also deletes it, so
    // holders need a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TagPopoverFrame::present() {
    // The size must be settled first, because centring uses width().
    adjustSize();
    if (anchor_) {
        // Centred under the anchor's bottom edge, kept on the anchor's screen.
        const QPoint bottom = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, anchor_->height()));
        QPoint origin(bottom.x() - width() / 2, bottom.y());
        if (const QScreen* screen = anchor_->screen()) {
            const QRect area = screen->availableGeometry();
            // With a screen from 0 to 1919 and a frame 300 wide, an x of 1740 is pulled back to
            // 1619. The inner max keeps the upper bound from falling below the lower one when the
            // frame is wider than the screen, which std::clamp does not allow.
            origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - width())));
        }
        move(origin);
    }
    show();
}

void TagPopoverFrame::mousePressEvent(QMouseEvent* event) {
    if (anchor_ && !rect().contains(event->position().toPoint())) {
        const QRect anchorArea(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        // The press that closes the popup must not press the plus button again and reopen it.
        if (anchorArea.contains(event->globalPosition().toPoint())) setAttribute(Qt::WA_NoMouseReplay);
    }
    // The base handler closes a popup that is pressed outside its rectangle, so the attribute
    // above has to be set before this call.
    QFrame::mousePressEvent(event);
}

// Every way of closing passes through here, so one signal covers an outside press, the Escape key
// and a close() from code.
void TagPopoverFrame::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit hidden();
}

// ---------- section ----------

TagsSection::TagsSection(InspectorModel& model, std::function<TagManager&()> tagStore, QWidget* parent)
    : QWidget(parent), model_(model), tagStore_(std::move(tagStore)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    header_ = addSectionHeader(layout, QStringLiteral("Tags"), this);

    flowHost_ = new QWidget(this);
    flow_ = new FlowLayout(flowHost_, 6, 6);
    flow_->setContentsMargins(0, 0, 0, 0);
    empty_ = new QLabel(QStringLiteral("No tags"), flowHost_);
    empty_->setForegroundRole(QPalette::PlaceholderText); // the secondary colour, following the theme

    add_ = new QToolButton(flowHost_);
    add_->setAutoRaise(true);
    add_->setIcon(tintedSymbol(QStringLiteral("plus"), secondaryColor(), 14));
    add_->setToolTip(QStringLiteral("Add Tag"));
    // 4 points before the button, inside its own box, so the gap holds on every row.
    add_->setStyleSheet(QStringLiteral("QToolButton { margin-left: 4px; }"));
    // The click only flips the model's flag; refresh() then opens or closes the popup.
    connect(add_, &QToolButton::clicked, this, [this] { model_.setShowingAddTagPopover(!model_.isShowingAddTagPopover()); });
    layout->addWidget(flowHost_);
    refresh();
}

void TagsSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme change: the plus was tinted in the old theme's secondary colour.
    if (event->type() == QEvent::PaletteChange) add_->setIcon(tintedSymbol(QStringLiteral("plus"), secondaryColor(), 14));
}

TagsSection::~TagsSection() {
    if (frame_) {
        // Disconnected before closing, because hidden() would otherwise call into a section that
        // is being destroyed. The model's flag therefore stays as it was.
        frame_->disconnect(this);
        frame_->close();
    }
}

AddTagPopoverView* TagsSection::popover() const {
    return frame_ ? frame_->findChild<AddTagPopoverView*>() : nullptr;
}

void TagsSection::refresh() {
    header_->setText(model_.isBatchMode() ? QStringLiteral("Common Tags") : QStringLiteral("Tags"));
    // Unchanged tags keep their chips. The built_ flag forces the first build: with no tags, the
    // empty shown_ would already match, and the notice and the plus button would never enter the
    // layout.
    if (!built_ || shown_ != model_.currentTags()) rebuildChips();
    if (model_.isShowingAddTagPopover() && !frame_) openPopover();
    else if (!model_.isShowingAddTagPopover() && frame_) closePopover();
}

void TagsSection::rebuildChips() {
    // Emptying the flow layout deletes only its layout items. The chips, the notice and the plus
    // button are widgets of flowHost_ and survive it, so the last two can be added again below.
    built_ = true;
    shown_ = model_.currentTags();
    while (QLayoutItem* item = flow_->takeAt(0)) delete item;
    // Hidden at once, since deferred deletion would leave the old chips on screen until the event
    // loop runs.
    for (QWidget* chip : chips_) {
        chip->hide();
        chip->deleteLater(); // the chip may be inside its own remove click
    }
    chips_.clear();
    const TagChipFactory makeChip = tagViewChipFactory();
    for (const AudioTag& tag : shown_) {
        // The tag is captured by value, because a rebuild during the click replaces shown_ and
        // would leave a reference dangling.
        QWidget* chip = makeChip(tag, [this, tag] { model_.removeTagChip(tag); }, flowHost_);
        flow_->addWidget(chip);
        // A widget created under a parent that is already visible stays hidden until it is shown.
        chip->show();
        chips_.push_back(chip);
    }
    // The notice and the plus button go in after the chips, so the button ends the flow.
    flow_->addWidget(empty_);
    empty_->setVisible(shown_.empty());
    flow_->addWidget(add_);
    flow_->invalidate();
    updateGeometry();
}

void TagsSection::openPopover() {
    TagManager& store = tagStore_ ? tagStore_() : TagManager::shared();
    // The ids are collected when the popup opens, so it works on the files that were targets at
    // that moment.
    const auto targets = InspectorQueries::preparedIds(model_.targetAssetIDs());
    QList<qint64> ids(targets.begin(), targets.end());
    auto* frame = new TagPopoverFrame(add_);
    auto* content = new AddTagPopoverView(
        std::move(ids), [model = QPointer<InspectorModel>(&model_)] {
            if (model) model->refreshSelectionAfterTagChange();
        },
        store, frame);
    // Added before present(), whose adjustSize() has to measure the content.
    frame->layout()->addWidget(content);
    // After an attach the popover asks to close; any other dismissal hides the frame. Both end
    // the model's presentation.
    connect(content, &AddTagPopoverView::closeRequested, frame, &QWidget::close);
    connect(frame, &TagPopoverFrame::hidden, this, [this] { model_.setShowingAddTagPopover(false); });
    // Stored before the frame is shown, so that a refresh() during the show does not open a second
    // one.
    frame_ = frame;
    frame->present();
    content->field()->setFocus();
}

void TagsSection::closePopover() {
    if (TagPopoverFrame* frame = frame_) {
        // Cleared before close(), which emits hidden() and changes the model's flag. A refresh()
        // caused by that then finds no frame and does not close it again.
        frame_ = nullptr;
        frame->close();
    }
}

} // namespace vessa
