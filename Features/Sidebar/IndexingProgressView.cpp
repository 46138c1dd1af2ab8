/*
 * Builds the two footer panels from plain Qt widgets and keeps the indexing one in step with the
 * progress state. The constructor creates the widgets once and connects eight change signals to
 * refresh(), which re-reads the state in full and sets texts, ranges and visibility from it, so
 * the order in which signals arrive does not matter. Clicks travel the other way: they call the
 * pause or resume action and change no widget themselves, so the button's look follows from the
 * state's next signal. The static helpers turn the two file counts into the ring's fraction, the
 * bar's value and the percentage.
 */
#include "Features/Sidebar/IndexingProgressView.h"

#include "DesignSystem/PageControls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "DesignSystem/Symbols.h"
#include "Services/Library/LibraryJob.h"
#include "Services/Library/LibraryState.h"

namespace vessa {

namespace {

// The ring around the pause/continue symbol: a faint full circle and the done part in the accent
// colour, from the top clockwise.
class ProgressRingButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    // Expected in 0..1. It is a plain field, so whoever writes it must also call update() to get a
    // repaint.
    double fraction = 0;

protected:
    // Replaces QToolButton's own painting completely: no frame, hover or text is drawn, and the
    // icon has to be painted here too.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the pen: on an 18 px button the circle runs from 1.5 to 16.5,
        // and half of the 1.5 px stroke reaches out to 0.75, still inside the widget.
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor faint = palette().color(QPalette::WindowText);
        faint.setAlphaF(0.22f);
        painter.setPen(QPen(faint, 1.5, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(ring);
        const QColor accent = palette().color(QPalette::Highlight);
        // Nothing is drawn at zero, because the round caps could leave a dot at the top.
        if (fraction > 0) {
            painter.setPen(QPen(accent, 1.5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The
            // start of 1440 is therefore the top, and the minus sign turns the arc clockwise: a
            // fraction of 0.25 spans -1440 and ends at three o'clock.
            painter.drawArc(ring, 90 * 16, -int(fraction * 360 * 16));
        }
        const QRect glyph = rect().adjusted(5, 5, -5, -5);
        icon().paint(&painter, glyph);
    }
};

// The scale applies to the font the new label starts with, so 0.85 turns 10 pt into 8.5 pt.
QLabel* captionLabel(QWidget* parent, double pointScale) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * pointScale);
    label->setFont(font);
    return label;
}

// Both footer panels stand on the window colour under a divider line; returns the layout below it.
QVBoxLayout* footerLayout(QWidget* panel) {
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Window);
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(makeSunkenDivider(panel));
    return outer;
}

} // namespace

// Counts can disagree for a moment, so the result is clamped: 120 of 100 gives 1.0. Returning
// early also avoids dividing by zero.
double IndexingProgressView::progressFraction(qint64 indexed, qint64 total) {
    if (total < 1) return 0;
    return std::clamp(double(indexed) / double(total), 0.0, 1.0);
}

int IndexingProgressView::barValue(qint64 indexed, qint64 total) {
    // The cast truncates, so adding 0.5 rounds to the nearest step: 2 of 3 gives 667, 1 of 3 gives
    // 333.
    return int(progressFraction(indexed, total) * 1000.0 + 0.5);
}

// ICU multiplies by 100 itself and places the sign as the locale wants it, so it is given the bare
// ratio. Without clamping, 120 of 100 reads as 120 % while bar and ring stop at full.
QString IndexingProgressView::percentText(qint64 indexed, qint64 total, const QLocale& locale) {
    if (total < 1) return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(icuLocale, status));
    const double ratio = double(indexed) / double(total);
    if (U_FAILURE(status) || !format) return QString::number(qRound64(ratio * 100)) + u'%';
    format->setMaximumFractionDigits(0);
    icu::UnicodeString out;
    format->format(ratio, out);
    // Both strings hold UTF-16, so the buffer can be reinterpreted. QString copies it, which
    // matters because the ICU string dies on return.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// The progress state is kept by reference and must outlive the view. Either action may be empty;
// its click then does nothing.
IndexingProgressView::IndexingProgressView(IndexingProgressState& progress, std::function<void()> pauseAction,
                                           std::function<void()> resumeAction, QWidget* parent)
    : QWidget(parent),
      progress_(progress),
      pauseAction_(std::move(pauseAction)),
      resumeAction_(std::move(resumeAction)) {
    auto* outer = footerLayout(this);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    outer->addLayout(column);

    auto* header = new QHBoxLayout;
    task_ = captionLabel(this, 0.85);
    QFont medium = task_->font();
    medium.setWeight(QFont::Medium);
    task_->setFont(medium);
    task_->setWordWrap(true);
    // With the horizontal hint ignored, a long task name cannot force the sidebar wider; the label
    // takes what the stretch gives it.
    task_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(task_, 1);
    auto* ring = new ProgressRingButton(this);
    ring->setAutoRaise(true);
    ring->setFixedSize(18, 18);
    // refresh() casts button_ back to ProgressRingButton without a check, so nothing else may be
    // stored here.
    button_ = ring;
    header->addWidget(button_);
    percent_ = captionLabel(this, 0.75);
    QFont bold = percent_->font();
    bold.setBold(true);
    bold.setStyleHint(QFont::Monospace);
    percent_->setFont(bold);
    percent_->setForegroundRole(QPalette::Highlight);
    header->addWidget(percent_);
    column->addLayout(header);

    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    column->addWidget(bar_);

    auto* counts = new QHBoxLayout;
    count_ = captionLabel(this, 0.75);
    minutes_ = captionLabel(this, 0.75);
    QFont minutesFont = minutes_->font();
    minutesFont.setWeight(QFont::Medium);
    minutes_->setFont(minutesFont);
    counts->addWidget(count_);
    counts->addStretch(1);
    counts->addWidget(minutes_);
    column->addLayout(counts);

    pending_ = captionLabel(this, 0.7);
    pending_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(pending_);

    connect(button_, &QToolButton::clicked, this, [this] {
        // The flag at the moment of the click decides.
        if (progress_.isVectorIndexingPaused()) {
            if (resumeAction_) resumeAction_();
        } else if (pauseAction_) {
            pauseAction_();
        }
    });
    // The loop compiles because these signals share one signature. A property that refresh()
    // starts to read needs its signal added here, or its changes will not show until another one
    // fires.
    for (auto signal : {&IndexingProgressState::currentTaskNameChanged, &IndexingProgressState::indexedFileCountChanged,
                        &IndexingProgressState::totalFileCountChanged, &IndexingProgressState::pendingFoldersChanged,
                        &IndexingProgressState::estimatedAIIndexingMinutesChanged,
                        &IndexingProgressState::isVectorIndexingActiveChanged,
                        &IndexingProgressState::isVectorIndexingPausedChanged,
                        &IndexingProgressState::vectorIndexingBlockerChanged})
        connect(&progress_, signal, this, &IndexingProgressView::refresh);
    // Signals report changes only, so the first display has to be filled by hand.
    refresh();
}

void IndexingProgressView::changeEvent(QEvent* event) {
    // The percentage is formatted for the widget's locale and would otherwise keep its old form.
    if (event->type() == QEvent::LocaleChange) refresh();
    QWidget::changeEvent(event);
}

void IndexingProgressView::refresh() {
    const qint64 indexed = progress_.indexedFileCount();
    const qint64 total = progress_.totalFileCount();
    // Nothing runs, yet files wait: the row says why instead of showing a bar stuck at none.
    const bool blocked = !progress_.vectorIndexingBlocker().isEmpty() && progress_.currentTaskName().isEmpty() &&
                         !progress_.isVectorIndexingActive() && !progress_.isVectorIndexingPaused();
    // Set in both directions here, since the normal path below never touches the visibility of
    // these two. The button, percentage, minutes and pending line get theirs back further down.
    for (QWidget* part : std::initializer_list<QWidget*>{bar_, count_})
        part->setVisible(!blocked);
    if (blocked) {
        task_->setText(progress_.vectorIndexingBlocker());
        task_->setToolTip(progress_.vectorIndexingBlocker());
        button_->setVisible(false);
        percent_->setVisible(false);
        minutes_->setVisible(false);
        pending_->setVisible(false);
        return;
    }
    task_->setToolTip(QString());
    // Three lines at most, cut in the middle.
    const QFontMetrics metrics(task_->font());
    // The floor of 80 px keeps some text when the label is still very narrow. At a width of 200, a
    // name is cut once it measures more than 600 px on one line.
    const int width = std::max(80, task_->width());
    const QString name = progress_.currentTaskName();
    task_->setText(metrics.horizontalAdvance(name) > 3 * width ? metrics.elidedText(name, Qt::ElideMiddle, 3 * width) : name);

    const bool paused = progress_.isVectorIndexingPaused();
    // A paused run keeps its button even when it no longer counts as active; otherwise it could
    // not be continued from here.
    button_->setVisible(progress_.isVectorIndexingActive() || paused);
    button_->setIcon(Symbols::icon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    button_->setToolTip(paused ? tr("Continue indexing") : tr("Pause indexing"));
    static_cast<ProgressRingButton*>(button_)->fraction = progressFraction(indexed, total);
    button_->update();

    percent_->setVisible(total >= 1);
    percent_->setText(percentText(indexed, total, locale()));
    if (total < 1) {
        // An empty range switches QProgressBar to its busy animation, used while the total is
        // unknown.
        bar_->setRange(0, 0);
    } else {
        // The range comes first, because QProgressBar ignores a value outside its current range,
        // such as any above 0 after the busy state.
        bar_->setRange(0, 1000);
        bar_->setValue(barValue(indexed, total));
    }
    count_->setText(progressCountText(indexed, total));
    const auto minutes = progress_.estimatedAIIndexingMinutes();
    minutes_->setVisible(minutes.has_value());
    minutes_->setText(minutes ? tr("≈ %1 min").arg(QString::number(*minutes)) : QString());
    const QStringList pending = progress_.pendingFolders();
    pending_->setVisible(!pending.isEmpty());
    const QString line = tr("Pending: ") + pending.join(QStringLiteral(", "));
    pending_->setText(QFontMetrics(pending_->font()).elidedText(line, Qt::ElideRight, std::max(80, pending_->width())));
    // The label may be cut at the right, so the tooltip carries the full list.
    pending_->setToolTip(line);
}

// Has no connections and no state of its own: the spinner runs on an empty range and the text
// never changes.
BackupStatusView::BackupStatusView(QWidget* parent) : QWidget(parent) {
    auto* outer = footerLayout(this);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 6);
    row->addWidget(spinner);
    auto* label = captionLabel(this, 0.85);
    label->setText(tr("Backing up database..."));
    label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label);
    row->addStretch(1);
    outer->addLayout(row);
}

} // namespace vessa
