/*
 * Builds the inspector's read-only and editable rows, with the button, busy indicator and field
 * box used around them. A user's edit goes from the field's signal into the row's binding, and
 * Return calls the submit action. The way back is refresh(), which reads the binding into the
 * field without sending the text out again. The growing text field derives its height from its
 * wrapped lines, so both text changes and resizes recompute it. alignRowLabels() runs on finished
 * rows and finds their labels by object name.
 */
#include "Features/Inspector/InspectorRows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

namespace vessa {

namespace {

constexpr int kLabelWidth = 90;

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A push button that gives way to a narrow pane: it may shrink below its title, which it then
// draws elided (the full title stays its text and shows as the tooltip).
class ElidingPushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The floor is the width of "W…" plus the button margin on both sides, or the full hint where
    // that is smaller. The height is never reduced.
    QSize minimumSizeHint() const override {
        const QSize full = QPushButton::minimumSizeHint();
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
        return {std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("W…")) + 2 * margin), full.height()};
    }

protected:
    // Only the text in the style option is swapped for the elided one; text() keeps the full
    // title, which the tooltip and the width hints rely on.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const int room = contents.width() - style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(room, 0));
        painter.drawControl(QStyle::CE_PushButton, option);
    }
    bool event(QEvent* event) override {
        // A tooltip text set on the button wins and takes the usual way, as do all other events.
        if (event->type() != QEvent::ToolTip || !toolTip().isEmpty()) return QPushButton::event(event);
        // Narrower than its title: the tooltip tells the whole title.
        if (QPushButton::minimumSizeHint().width() > width())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
};

} // namespace

// Call it once the section's rows exist: it looks through the children present now, at any depth,
// and rows added later keep the width they were built with.
void alignRowLabels(QWidget* section) {
    // The editable rows' labels do not wrap: the column is as wide as the widest of them, so none
    // is cut ("VendorCategory") and the fields of one section still line up; and no wider, so that
    // at the pane's default width a field has room for its placeholder ("Album or project").
    const QList<QLabel*> labels = section->findChildren<QLabel*>(QStringLiteral("rowLabel"));
    int width = 0;
    for (const QLabel* label : labels)
        if (!label->wordWrap()) width = std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + 6);
    // Without a label that does not wrap, as in a section of property rows only, the widths stay
    // as built.
    if (width == 0) return;
    // In pixels: a widest text of 80 gives 86 and stays, 40 gives 46 and is raised to 60, 120
    // gives 126 and is lowered to 100.
    width = std::clamp(width, 60, kLabelWidth + 10);
    for (QLabel* label : labels) label->setFixedWidth(width);
}

QPushButton* makeElidingButton(const QString& text, QWidget* parent) {
    auto* button = new ElidingPushButton(text, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

QProgressBar* addBusyIndicator(QPushButton* button) {
    button->setDefault(true); // the prominent, accent-filled look
    // The layout sits on the button itself and holds only the indicator; the title is still
    // painted by the button. The button owns the returned widget, and the caller shows and hides
    // it.
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(8, 0, 0, 0);
    auto* progress = new QProgressBar(button);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(14, 14);
    progress->hide();
    inner->addWidget(progress, 0, Qt::AlignVCenter);
    inner->addStretch();
    return progress;
}

QFrame* makeFieldBox(QWidget* parent) {
    auto* box = new QFrame(parent);
    // The style sheet selects by this name. A plain QFrame rule would also reach the label and
    // text field inside the box, which derive from QFrame, and draw a border around each.
    box->setObjectName(QStringLiteral("fieldBox"));
    box->setStyleSheet(QStringLiteral("QFrame#fieldBox { background: rgba(127,127,127,0.10); border: 1px solid rgba(127,127,127,0.45);"
                                      " border-radius: 4px; }"));
    return box;
}

namespace {

// The label stands above the field box in the multi-line rows; returns the box's own layout.
QHBoxLayout* labelAboveFieldBox(QWidget* row, const QString& label) {
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(secondaryLabel(label, row));
    auto* box = makeFieldBox(row);
    layout->addWidget(box);
    return new QHBoxLayout(box);
}

// Each edit is written through the binding; Return submits.
void bindEdits(QWidget* row, AutoGrowTextEdit* field, TextBinding& binding, std::function<void()> onSubmit) {
    // The binding is captured by reference, so it has to live as long as the row, the connection's
    // context. Both callers pass their binding_ member, not the constructor argument they have
    // already moved from.
    QObject::connect(field, &AutoGrowTextEdit::edited, row, [&binding](const QString& t) { binding.write(t); });
    QObject::connect(field, &AutoGrowTextEdit::submitted, row, [onSubmit = std::move(onSubmit)] {
        if (onSubmit) onSubmit();
    });
}

} // namespace

// ---------- AutoGrowTextEdit ----------

AutoGrowTextEdit::AutoGrowTextEdit(int minLines, int maxLines, bool allowsLineBreaks, QWidget* parent)
    : QPlainTextEdit(parent), minLines_(minLines), maxLines_(maxLines), allowsLineBreaks_(allowsLineBreaks) {
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // sizeHint() counts whole lines plus a fixed allowance, so the document adds no margin of its
    // own.
    document()->setDocumentMargin(0);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        updateHeight();
        if (!settingText_) emit edited(toPlainText());
    });
    updateHeight();
}

void AutoGrowTextEdit::showText(const QString& text) {
    if (toPlainText() == text) return;
    // setPlainText() emits textChanged before it returns. The flag keeps that from going out as
    // edited, which would write the text back into the binding it came from.
    settingText_ = true;
    setPlainText(text);
    settingText_ = false;
}

// Return and Enter stop here and never reach the base class. Shift+Return in a field without line
// breaks counts as a plain Return and submits.
void AutoGrowTextEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (allowsLineBreaks_ && (event->modifiers() & Qt::ShiftModifier)) {
            insertPlainText(QStringLiteral("\n"));
            return;
        }
        // A held key repeats the event; the repeats are swallowed.
        if (!event->isAutoRepeat()) emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void AutoGrowTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // The base class has rewrapped the text to the new width by now, so the line count may differ.
    // A changed height causes another resize, which ends once updateHeight() finds nothing to
    // change.
    updateHeight();
}

// Counts lines as wrapped, not paragraphs: one paragraph wrapped onto 3 lines and a short one give
// 4. A block without laid-out lines counts as 1.
int AutoGrowTextEdit::lineCount() const {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineCount() : 1;
    return std::max(lines, 1);
}

// With limits of 3 and 6, 1 line gives 3, 4 lines give 4 and 9 lines give 6.
int AutoGrowTextEdit::shownLines() const { return std::clamp(lineCount(), minLines_, maxLines_); }

QSize AutoGrowTextEdit::minimumSizeHint() const {
    // Any width the pane gives: the text wraps to it.
    return {QPlainTextEdit::minimumSizeHint().width(), sizeHint().height()};
}

// With a line spacing of 16 and no margins, 3 shown lines give 3 * 16 + 4 = 52.
QSize AutoGrowTextEdit::sizeHint() const {
    const int lineHeight = fontMetrics().lineSpacing();
    const QMargins margins = contentsMargins();
    return {QPlainTextEdit::sizeHint().width(), shownLines() * lineHeight + margins.top() + margins.bottom() + 4};
}

void AutoGrowTextEdit::updateHeight() {
    const int height = sizeHint().height();
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

// ---------- VessaPropertyRow ----------

VessaPropertyRow::VessaPropertyRow(const QString& label, const QString& value, bool isHighlight, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = secondaryLabel(label, this);
    // alignRowLabels() finds the label by this name. As the label wraps, it receives the common
    // width but has no say in it.
    label_->setObjectName(QStringLiteral("rowLabel"));
    label_->setFixedWidth(kLabelWidth);
    label_->setWordWrap(true);
    value_ = new QLabel(this);
    value_->setWordWrap(true);
    // A word longer than the pane is narrow (a path, a long name) is cut at the pane's edge
    // instead of widening it.
    value_->setMinimumWidth(1);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    layout->addWidget(value_, 1, Qt::AlignVCenter);
    setValue(value, isHighlight);
}

bool VessaPropertyRow::isCount(const QString& value) {
    // Matches "1 file" and "12 files", but not "files" or "1,200 files". The expression is built
    // on the first call and reused.
    static const QRegularExpression count(QStringLiteral("^\\d+ files?$"));
    return count.match(value).hasMatch();
}

// A count wins over the highlight: "3 files" is secondary even when highlighted.
VessaPropertyRow::ValueColor VessaPropertyRow::colorFor(const QString& value, bool isHighlight) {
    if (isCount(value)) return ValueColor::secondary;
    return isHighlight ? ValueColor::accent : ValueColor::primary;
}

void VessaPropertyRow::setValue(const QString& value, bool isHighlight) {
    valueText_ = value;
    highlight_ = isHighlight;
    value_->setText(value);
    QFont font = value_->font();
    // Bold follows the highlight alone, so a highlighted count is bold in the secondary colour.
    font.setBold(isHighlight);
    value_->setFont(font);
    switch (colorFor(value, isHighlight)) {
    case ValueColor::secondary: value_->setForegroundRole(QPalette::PlaceholderText); break;
    case ValueColor::accent: value_->setForegroundRole(QPalette::Highlight); break;
    case ValueColor::primary: value_->setForegroundRole(QPalette::WindowText); break;
    }
}

// ---------- VessaEditableRow ----------

VessaEditableRow::VessaEditableRow(const QString& label, const QString& placeholder, TextBinding text,
                                   std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), binding_(std::move(text)), onSubmit_(std::move(onSubmit)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Tight beside the label and inside the box: at the pane's default width the UCS tab's
    // widest label leaves the field just room enough for its longest placeholder.
    layout->setSpacing(4);
    auto* title = secondaryLabel(label, this);
    title->setObjectName(QStringLiteral("rowLabel"));
    title->setFixedWidth(kLabelWidth);
    auto* box = makeFieldBox(this);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(3, 6, 3, 6);
    field_ = new QLineEdit(box);
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    field_->setPlaceholderText(placeholder);
    boxLayout->addWidget(field_);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addWidget(box, 1, Qt::AlignVCenter);
    // textEdited fires for the user's changes only, not for setText(), so refresh() does not write
    // back into the binding.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) { binding_.write(t); });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit_) onSubmit_();
    });
    refresh();
}

void VessaEditableRow::refresh() {
    const QString text = binding_.read();
    // setText() would move the cursor to the end and clear the undo history, so equal text leaves
    // the field alone.
    if (field_->text() == text) return;
    field_->setText(text);
    // A value wider than a narrow field shows its beginning, not its end, until it is edited.
    if (!field_->hasFocus()) field_->setCursorPosition(0);
}

void VessaEditableRow::setPlaceholder(const QString& placeholder) { field_->setPlaceholderText(placeholder); }

// ---------- VessaMultilineEditableRow ----------

VessaMultilineEditableRow::VessaMultilineEditableRow(const QString& label, const QString& placeholder, TextBinding text,
                                                     std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), binding_(std::move(text)) {
    auto* boxLayout = labelAboveFieldBox(this, label);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    field_ = new AutoGrowTextEdit(3, 6, true, boxLayout->parentWidget());
    field_->setPlaceholderText(placeholder);
    boxLayout->addWidget(field_);
    bindEdits(this, field_, binding_, std::move(onSubmit));
    refresh();
}

void VessaMultilineEditableRow::refresh() { field_->showText(binding_.read()); }
void VessaMultilineEditableRow::setPlaceholder(const QString& placeholder) { field_->setPlaceholderText(placeholder); }

// ---------- VessaFileNameRow ----------

VessaFileNameRow::VessaFileNameRow(const QString& label, const QString& placeholder, TextBinding baseName,
                                   QString fileExtension, std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), binding_(std::move(baseName)) {
    auto* boxLayout = labelAboveFieldBox(this, label);
    auto* box = boxLayout->parentWidget();
    // The box has no right margin because the extension label brings its own 8; with no spacing it
    // stands right after the name field.
    boxLayout->setContentsMargins(6, 6, 0, 6);
    boxLayout->setSpacing(0);
    // Line breaks are not typed into a name; a pasted one is refused by the save.
    field_ = new AutoGrowTextEdit(1, 3, false, box);
    field_->setPlaceholderText(placeholder);
    extension_ = new QLabel(box);
    extension_->setForegroundRole(QPalette::PlaceholderText);
    extension_->setContentsMargins(0, 0, 8, 0);
    boxLayout->addWidget(field_, 1, Qt::AlignVCenter);
    boxLayout->addWidget(extension_, 0, Qt::AlignVCenter);
    bindEdits(this, field_, binding_, std::move(onSubmit));
    setFileExtension(fileExtension);
    refresh();
}

void VessaFileNameRow::refresh() { field_->showText(binding_.read()); }

void VessaFileNameRow::setFileExtension(const QString& extension) {
    // The extension is passed without its dot: "wav" shows as ".wav". An empty one would leave a
    // lone dot, so the label is hidden then.
    extension_->setText(u'.' + extension);
    extension_->setVisible(!extension.isEmpty());
    // Half the secondary colour's strength.
    QPalette palette = extension_->palette();
    // Read from PlaceholderText but stored under WindowText, so the source colour stays as it was.
    // Halving it in place would fade the label further on each call: from 1 to 0.5, then 0.25.
    QColor colour = palette.color(QPalette::PlaceholderText);
    colour.setAlphaF(colour.alphaF() * 0.5f);
    palette.setColor(QPalette::WindowText, colour);
    extension_->setPalette(palette);
    extension_->setForegroundRole(QPalette::WindowText);
}

} // namespace vessa
