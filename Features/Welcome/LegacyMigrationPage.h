// The first welcome page: brings the store edition's library and settings across with one
// button, and says how that went. It only shows a state and runs the action it was given; the
// state and the import itself belong to the carousel.
#pragma once

#include "Features/Welcome/LegacyMigrationState.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vessa {

class LineLimitedLabel;

class LegacyMigrationPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStatusHeight = 40;

    LegacyMigrationPage(LegacyMigrationState state, std::function<void()> migrateAction, QWidget* parent = nullptr);

    void setState(const LegacyMigrationState& state);
    const LegacyMigrationState& state() const { return state_; }

    QPushButton* importButton() const { return button_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QWidget* statusBox() const { return statusBox_; }
    QLabel* statusIcon() const { return statusIcon_; }
    LineLimitedLabel* statusText() const { return statusText_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    LegacyMigrationState state_;
    std::function<void()> migrateAction_;
    QLabel* symbol_;
    QPushButton* button_;
    QProgressBar* busy_;
    QWidget* statusBox_;
    QLabel* statusIcon_;
    LineLimitedLabel* statusText_;
};

} // namespace vessa
