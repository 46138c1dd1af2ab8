#include "Features/Inspector/WriteMetadataAction.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace vessa {

WriteMetadataAction::WriteMetadataAction(InspectorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(this);
    button_->setDefault(true); // the prominent, accent-filled look
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* inner = new QHBoxLayout(button_);
    inner->setContentsMargins(8, 0, 0, 0);
    progress_ = new QProgressBar(button_);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(14, 14);
    inner->addWidget(progress_, 0, Qt::AlignVCenter);
    inner->addStretch();
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (model_.isBatchMode()) model_.saveAndWriteToFiles();
        else model_.saveAndWriteToFile();
    });
    refresh();
}

bool WriteMetadataAction::isShowingProgress() const { return !progress_->isHidden(); }

void WriteMetadataAction::refresh() {
    button_->setText(model_.isBatchMode() ? QStringLiteral("Write Metadata to Files") : QStringLiteral("Write Metadata to File"));
    button_->setEnabled(!model_.isWritingToFile());
    progress_->setVisible(model_.isWritingToFile());
}

} // namespace vessa
