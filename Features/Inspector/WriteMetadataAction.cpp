/*
 * Derives the button's label, enabled state and busy indicator from the inspector model in
 * refresh(), while a click starts the batch or single-file write by the mode at that moment. No
 * model signal is connected here, so a change shows once refresh() is called.
 */
#include "Features/Inspector/WriteMetadataAction.h"

#include "Features/Inspector/InspectorRows.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace vessa {

WriteMetadataAction::WriteMetadataAction(InspectorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = makeElidingButton(QString(), this);
    progress_ = addBusyIndicator(button_);
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (model_.isBatchMode()) model_.saveAndWriteToFiles();
        else model_.saveAndWriteToFile();
    });
    refresh();
}

// Asks isHidden() rather than isVisible(), which would also be false while the window itself is
// not shown.
bool WriteMetadataAction::isShowingProgress() const { return !progress_->isHidden(); }

void WriteMetadataAction::refresh() {
    button_->setText(model_.isBatchMode() ? QStringLiteral("Write Metadata to Files") : QStringLiteral("Write Metadata to File"));
    button_->setEnabled(!model_.isWritingToFile());
    progress_->setVisible(model_.isWritingToFile());
}

} // namespace vessa
