// "Name Your Clip": the bounce's naming dialog with the proposed clip name in a "File Name"
// field, "Cancel" and "Export". Window-modal and opened with open(), so the pane keeps running.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vessa {

class SliceNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit SliceNameDialog(QWidget* parent = nullptr);

    void setName(const QString& name);
    QString name() const;
    QLineEdit* nameField() const { return field_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    void exportRequested(const QString& name);
    void cancelRequested();

private:
    QLineEdit* field_;
    QPushButton* export_;
    QPushButton* cancel_;
};

} // namespace vessa
