/*
 * Collects a tag's name and colour but stores nothing itself. Save and Return both emit
 * saveRequested when canSave() allows it, and the dialog then stays open: the receiver reads the
 * values, holds it with setBusy() and closes it when done.
 */
#include "Features/Tags/TagEditDialog.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "DataModels/AudioTag.h"
#include "DesignSystem/PageControls.h"
#include "DesignSystem/PillPainter.h"

namespace vessa {

TagEditDialog::TagEditDialog(bool editing, const QString& name, const QColor& color, QWidget* parent)
    : QDialog(parent), color_(color) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(editing ? tr("Edit Tag") : tr("Create New Tag"));
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* title = new QLabel(editing ? tr("Edit Tag") : tr("Create New Tag"), this);
    title->setFont(sizedFont(13, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    nameField_ = new QLineEdit(name, this);
    nameField_->setPlaceholderText(tr("Tag Name"));
    nameField_->setMaxLength(kMaxTagTitleLength);
    column->addWidget(nameField_);

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(tr("Tag Color"), this));
    colorRow->addStretch(1);
    colorButton_ = new QToolButton(this);
    colorButton_->setToolTip(tr("Tag Color"));
    colorButton_->setAccessibleName(tr("Tag Color"));
    colorRow->addWidget(colorButton_);
    column->addLayout(colorRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setAutoDefault(false); // Return must save, never cancel
    saveButton_ = new QPushButton(tr("Save"), this);
    // Return is already handled by the field's returnPressed. As an auto-default button, Save
    // could be clicked by the dialog for the same key press, emitting saveRequested twice.
    saveButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(saveButton_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        if (canSave()) emit saveRequested();
    });
    connect(nameField_, &QLineEdit::returnPressed, this, [this] {
        // Checked here too, since a disabled Save button does not stop Return in the field.
        if (canSave()) emit saveRequested();
    });
    connect(nameField_, &QLineEdit::textChanged, this, &TagEditDialog::updateSave);
    connect(colorButton_, &QToolButton::clicked, this, &TagEditDialog::chooseColor);
    // Called although color_ is already initialised, because this is what draws the swatch;
    // updateSave() likewise sets the button's first state, disabled for an empty name.
    setColor(color);
    updateSave();
}

QString TagEditDialog::name() const { return nameField_->text(); }

void TagEditDialog::setName(const QString& name) { nameField_->setText(name); }

void TagEditDialog::setColor(const QColor& color) {
    color_ = color;
    colorButton_->setIcon(colorSwatch(color_, QSize(28, 18), 4));
    colorButton_->setIconSize(QSize(28, 18));
}

// Blocks saving only; the name, the colour and Cancel stay usable meanwhile.
void TagEditDialog::setBusy(bool busy) {
    busy_ = busy;
    updateSave();
}

bool TagEditDialog::canSave() const { return !busy_ && !nameField_->text().trimmed().isEmpty(); }

void TagEditDialog::updateSave() { saveButton_->setEnabled(canSave()); }

void TagEditDialog::chooseColor() {
    const QColor chosen = QColorDialog::getColor(color_, this, tr("Tag Color"), QColorDialog::ShowAlphaChannel);
    // getColor() returns an invalid colour when cancelled, so the previous one is kept.
    if (chosen.isValid()) setColor(chosen);
}

} // namespace vessa
