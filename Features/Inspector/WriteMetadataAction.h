// The metadata section's last item: "Write Metadata to File(s)", a full-width prominent button
// with a small busy indicator while a write runs; disabled meanwhile.
#pragma once

#include "Features/Inspector/InspectorModel.h"

#include <QWidget>

class QProgressBar;
class QPushButton;

namespace vessa {

class WriteMetadataAction : public QWidget {
    Q_OBJECT
public:
    WriteMetadataAction(InspectorModel& model, QWidget* parent = nullptr);
    void refresh();
    QPushButton* button() const { return button_; }
    bool isShowingProgress() const;

private:
    InspectorModel& model_;
    QPushButton* button_;
    QProgressBar* progress_;
};

} // namespace vessa
