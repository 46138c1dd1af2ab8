// The sheet shown while the file-name search index is rebuilt: a window-modal dialog the user
// cannot dismiss (no buttons; Escape and the close request are ignored). Only finish(), called
// when the rebuild ends, closes it. It follows the library hub's published rebuild counts: an
// indeterminate bar until a total is known, then a determinate bar with "processed / total".
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace vessa {

class FilenameSearchMigrationState;

class FilenameSearchMigrationProgressView : public QDialog {
    Q_OBJECT
public:
    FilenameSearchMigrationProgressView(FilenameSearchMigrationState& state, QWidget* parent = nullptr);

    // The rebuild ended: the one way the sheet closes.
    void finish();

    QProgressBar* progressBar() const { return bar_; }
    QLabel* captionLabel() const { return caption_; }
    // The progress shown, none while the total is not known.
    std::optional<double> progress() const;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    FilenameSearchMigrationState& state_;
    QProgressBar* bar_;
    QLabel* caption_;
    bool finishing_ = false;
};

} // namespace vessa
