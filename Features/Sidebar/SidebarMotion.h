// The sidebar's small motions: rows that glide to their new places and fade in after an
// expansion, a section toggle or a reorder (with the disclosure or chevron turning alongside),
// the status rows that slide in from the bottom edge, and the scroll step while a drag hovers
// near the list's top or bottom edge. Every motion ends in the state the model already holds:
// hit-testing and tests read that state, never a frame of the motion.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "Features/Sidebar/SidebarModel.h"

class QGraphicsOpacityEffect;
class QListView;

namespace vessa {

// A damped spring from 0 to 1, `seconds` after its start (response: the undamped period;
// damping: the fraction of critical damping). Overshoots a little below critical damping.
double springValue(double seconds, double response = 0.3, double damping = 0.7);
// When the spring has come to rest (its swing stays within 0.001 of 1 afterwards).
double springSettleSeconds(double response = 0.3, double damping = 0.7);

// Pixels to scroll per tick while a drag hovers at height y of a viewport `height` high:
// upwards (negative) within the top margin, downwards near the bottom, faster nearer the edge,
// none in between.
int dragAutoScrollStep(int y, int height);

// Paints the rows of one change of the sidebar list on their way: captured before the model
// resets, started after it, and read by the delegate for each row it paints.
class SidebarRowMotion : public QObject {
    Q_OBJECT
public:
    struct Frame {
        double dy = 0;
        double opacity = 1;
    };

    SidebarRowMotion(QListView& list, SidebarModel& model, QObject* parent = nullptr);

    // The next reset of the rows moves (set just before a change the user asked for). A folder or
    // section names the disclosure that turns with it.
    void animateNextChange(std::optional<std::int64_t> toggledFolder = std::nullopt,
                           std::optional<SidebarModel::Section> toggledSection = std::nullopt);
    // The change asked for did not reset the rows: the next unrelated reset stays still.
    void cancelPending();
    bool isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

    Frame frame(int row) const;
    // How far a disclosure has turned towards open (0 closed, 1 open; a spring may pass 1).
    double folderTurn(std::int64_t folderId, bool expanded) const;
    double sectionTurn(SidebarModel::Section section, bool expanded) const;

signals:
    // A change began to move (its first frame is the rows at their old places).
    void started();

private:
    void capture();
    void start();
    double spring() const;
    static QString keyOf(const SidebarModel::Row& row);
    // Row tops in viewport coordinates, from the first row's place and the rows' heights.
    std::vector<int> tops() const;

    QListView& list_;
    SidebarModel& model_;
    QVariantAnimation animation_;
    bool armed_ = false;
    std::optional<std::int64_t> pendingFolder_;
    std::optional<SidebarModel::Section> pendingSection_;
    std::optional<std::int64_t> toggledFolder_;
    std::optional<SidebarModel::Section> toggledSection_;
    // Rows near the viewport before the change, by identity: their top then.
    QHash<QString, int> before_;
    QHash<int, double> startOffset_;
    QHash<int, bool> entering_;
};

// Holds one status row at the foot of the sidebar: it slides in from the bottom edge while it
// fades in, and out again, eased in and out. isPresent() is the state asked for at once; the
// row itself hides when its slide out has ended. Most sessions never show a status row, so the
// row is made the first time it is asked to be present.
class SidebarStatusSlot : public QWidget {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget*(QWidget* parent)>;
    SidebarStatusSlot(RowFactory makeRow, QWidget* parent = nullptr);

    void setPresent(bool present);
    bool isPresent() const { return present_; }
    bool isMoving() const { return animation_.state() == QAbstractAnimation::Running; }
    // None until the slot was first present.
    QWidget* row() const { return row_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setReveal(double reveal);
    int rowHeight() const;
    void buildRow();

    RowFactory makeRow_;
    QWidget* row_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QVariantAnimation animation_;
    bool present_ = false;
    double reveal_ = 0;
};

} // namespace vessa
