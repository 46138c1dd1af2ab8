/*
 * Asks for a clip name in a window-modal form and reports the answer through signals, leaving the
 * export to whoever listens. setName() fills the field beforehand; Export sends the field's text
 * with exportRequested, while a rejection ends in cancelRequested.
 */
#include "Features/Waveform/SliceNameDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vessa {

SliceNameDialog::SliceNameDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SLICE_NAME_DIALOG"));
    setWindowTitle(tr("Name Your Clip"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Name Your Clip"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(new QLabel(tr("Please enter a name for the exported audio slice."), this));
    auto* form = new QFormLayout;
    field_ = new QLineEdit(this);
    form->addRow(tr("File Name"), field_);
    column->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    cancel_->setText(tr("Cancel"));
    export_ = buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    // As the default button, Export also answers Return pressed in the name field.
    export_->setDefault(true);
    column->addWidget(buttons);
    // Either button closes the dialog.
    connect(export_, &QPushButton::clicked, this, [this] {
        // The text is taken before accept(), so a slot on accepted or finished that changes the
        // field cannot alter the name sent afterwards.
        const QString chosen = name();
        accept();
        emit exportRequested(chosen);
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Escape and the window's close button count as "Cancel".
    connect(this, &QDialog::rejected, this, &SliceNameDialog::cancelRequested);
}

void SliceNameDialog::setName(const QString& name) {
    field_->setText(name);
    // With the whole text selected, the first key typed replaces the proposed name.
    field_->selectAll();
}

QString SliceNameDialog::name() const { return field_->text(); }

} // namespace vessa
