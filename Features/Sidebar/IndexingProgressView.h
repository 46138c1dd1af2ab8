// The two status rows at the foot of the sidebar: what the library hub is indexing (task, bar,
// done-of-total, percentage, minutes left, folders waiting, and a pause/continue ring while the
// vector run is active or paused), and the automatic backup's spinner. Both only display what
// they observe; the buttons call the actions the sidebar hands in.
#pragma once

#include <QLocale>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace vessa {

class IndexingProgressState;

class IndexingProgressView : public QWidget {
    Q_OBJECT
public:
    IndexingProgressView(IndexingProgressState& progress, std::function<void()> pauseAction,
                         std::function<void()> resumeAction, QWidget* parent = nullptr);

    // indexed / total clamped to 0..1; 0 while no total (below 1) is known.
    static double progressFraction(qint64 indexed, qint64 total);
    // The unclamped ratio as a whole-number percentage in the locale's percent form.
    static QString percentText(qint64 indexed, qint64 total, const QLocale& locale);
    // The bar's value on its 0..1000 scale.
    static int barValue(qint64 indexed, qint64 total);

    // Tests and the snapshot read what is shown.
    QLabel* taskLabel() const { return task_; }
    QLabel* percentLabel() const { return percent_; }
    QLabel* countLabel() const { return count_; }
    QLabel* minutesLabel() const { return minutes_; }
    QLabel* pendingLabel() const { return pending_; }
    QProgressBar* bar() const { return bar_; }
    QToolButton* pauseButton() const { return button_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    IndexingProgressState& progress_;
    std::function<void()> pauseAction_;
    std::function<void()> resumeAction_;
    QLabel* task_;
    QLabel* percent_;
    QLabel* count_;
    QLabel* minutes_;
    QLabel* pending_;
    QProgressBar* bar_;
    QToolButton* button_;
};

class BackupStatusView : public QWidget {
    Q_OBJECT
public:
    explicit BackupStatusView(QWidget* parent = nullptr);
};

} // namespace vessa
