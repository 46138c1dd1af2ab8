/*
 * Animates sidebar rows across a model reset and slides status rows in and out, beside the
 * arithmetic for the spring and for drag scrolling. For the list, a caller arms the motion, the
 * about-to-reset signal records old row tops, and the reset signal compares them with the new ones
 * and starts one shared animation. That animation serves as a clock that repaints the viewport;
 * offsets, opacities and turns are computed from its current time when asked for. The status slot
 * instead feeds each animated value into its size hint, so the surrounding layout makes room as
 * the row appears.
 */
#include "Features/Sidebar/SidebarMotion.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QListView>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "Features/Sidebar/SidebarItemDelegate.h"

namespace vessa {

namespace {

constexpr int kStatusMillis = 250;
// A new row starts this far above its place and drops in while it fades in.
constexpr double kEnterLift = 8;

} // namespace

// Closed-form step response, so any moment can be asked for without stepping through earlier ones.
// With the defaults it peaks near 1.046 at about 0.21 s before falling back to 1.
double springValue(double seconds, double response, double damping) {
    if (seconds <= 0) return 0;
    if (seconds >= springSettleSeconds(response, damping)) return 1;
    const double omega = 2 * std::numbers::pi / response;
    // At critical damping swing would be 0 and the division below would fail; stronger damping is
    // treated as critical.
    if (damping >= 1) return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
    const double decay = damping * omega;
    const double swing = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * seconds) * (std::cos(swing * seconds) + decay / swing * std::sin(swing * seconds));
}

double springSettleSeconds(double response, double damping) {
    const double omega = 2 * std::numbers::pi / response;
    if (damping >= 1) return 9.23 / omega; // e^-x (1 + x) < 0.001
    const double decay = damping * omega;
    const double swing = omega * std::sqrt(1 - damping * damping);
    const double amplitude = std::sqrt(1 + (decay / swing) * (decay / swing));
    // Solves amplitude * e^(-decay * t) = 0.001 for t. The defaults give ln(1400) / 14.66, about
    // 0.494 s.
    return std::log(1000 * amplitude) / decay;
}

int dragAutoScrollStep(int y, int height) {
    if (height <= 0) return 0;
    constexpr int maxStep = 12;
    // A quarter of the height keeps the two margins apart in a short list. At height 400 the
    // margin is 24: y = 23 gives -1, y = 12 gives -6 and y = 0 gives -12.
    const int margin = std::clamp(height / 4, 1, 24);
    // How deep into the margin the pointer is, 1 at its inner edge, margin at (or past) the edge.
    auto speed = [&](int depth) { return 1 + (maxStep - 1) * (std::min(depth, margin) - 1) / std::max(1, margin - 1); };
    if (y < margin) return -speed(margin - y);
    if (y >= height - margin) return speed(y - (height - margin) + 1);
    return 0;
}

SidebarRowMotion::SidebarRowMotion(QListView& list, SidebarModel& model, QObject* parent)
    : QObject(parent), list_(list), model_(model) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    // Rounded up to 495 ms for the defaults, so the spring has reached exactly 1 when the
    // animation ends.
    animation_.setDuration(int(std::ceil(springSettleSeconds() * 1000)));
    connect(&animation_, &QVariantAnimation::valueChanged, list_.viewport(), qOverload<>(&QWidget::update));
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        startOffset_.clear();
        entering_.clear();
        toggledFolder_.reset();
        toggledSection_.reset();
        list_.viewport()->update();
    });
    // Slots run in connection order. SidebarView sets the list's model before making this object,
    // so the view has handled the reset by the time start() measures the new rows.
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, &SidebarRowMotion::capture);
    connect(&model_, &QAbstractItemModel::modelReset, this, &SidebarRowMotion::start);
}

// The latest call wins: arming again without a folder or section drops the one named before.
void SidebarRowMotion::animateNextChange(std::optional<std::int64_t> toggledFolder,
                                         std::optional<SidebarModel::Section> toggledSection) {
    armed_ = true;
    pendingFolder_ = toggledFolder;
    pendingSection_ = toggledSection;
}

void SidebarRowMotion::cancelPending() {
    armed_ = false;
    pendingFolder_.reset();
    pendingSection_.reset();
}

// Row numbers shift across a reset, so rows are matched by this key. Folders use their id, which
// lets a renamed folder still glide; other rows use their title.
QString SidebarRowMotion::keyOf(const SidebarModel::Row& row) {
    const bool folder = row.kind == SidebarModel::Kind::collection || row.kind == SidebarModel::Kind::local;
    return QString::number(int(row.kind)) + u':' + QString::number(int(row.section)) + u':' +
           (folder ? QString::number(row.item.id) : row.title);
}

std::vector<int> SidebarRowMotion::tops() const {
    std::vector<int> out;
    const auto& rows = model_.rows();
    if (rows.empty()) return out;
    out.reserve(rows.size());
    // Negative when the list is scrolled. The sums below hold only while rows are stacked without
    // gaps at the delegate's heights.
    int y = list_.visualRect(model_.index(0)).top();
    for (const auto& row : rows) {
        out.push_back(y);
        y += SidebarItemDelegate::heightOf(row.kind);
    }
    return out;
}

void SidebarRowMotion::capture() {
    before_.clear();
    if (!armed_) return;
    const int height = list_.viewport()->height();
    const auto top = tops();
    // Keeps one viewport height beyond each edge, so rows gliding in from just outside have an old
    // place. One from further away counts as new and fades in.
    for (std::size_t i = 0; i < top.size(); ++i)
        if (top[i] >= -height && top[i] <= 2 * height) before_.insert(keyOf(model_.rowAt(int(i))), top[i]);
}

void SidebarRowMotion::start() {
    if (!armed_) return;
    armed_ = false;
    startOffset_.clear();
    entering_.clear();
    toggledFolder_ = std::exchange(pendingFolder_, std::nullopt);
    toggledSection_ = std::exchange(pendingSection_, std::nullopt);
    const int height = list_.viewport()->height();
    const auto top = tops();
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (top[i] < -SidebarItemDelegate::rowHeight || top[i] > height) continue;
        // Offsets are old minus new: a row going from 100 to 148 gets -48 and is first painted 48
        // pixels above its new place.
        const auto was = before_.constFind(keyOf(model_.rowAt(int(i))));
        if (was == before_.constEnd()) entering_.insert(int(i), true);
        else if (*was != top[i]) startOffset_.insert(int(i), double(*was - top[i]));
    }
    before_.clear();
    if (startOffset_.isEmpty() && entering_.isEmpty() && !toggledFolder_ && !toggledSection_) return;
    // start() does nothing on a running animation, so it is stopped first. Stopping midway does
    // not emit finished, which would clear the offsets just stored.
    animation_.stop();
    animation_.start();
    emit started();
}

double SidebarRowMotion::spring() const {
    if (!isRunning()) return 1;
    return springValue(animation_.currentTime() / 1000.0);
}

SidebarRowMotion::Frame SidebarRowMotion::frame(int row) const {
    if (!isRunning()) return {};
    const double s = spring();
    // The spring overshoots, so opacity is clamped while the offset may pass its target slightly.
    // At s = 0.25 a new row sits 6 pixels high at opacity 0.25.
    if (entering_.contains(row)) return {-kEnterLift * (1 - s), std::clamp(s, 0.0, 1.0)};
    return {startOffset_.value(row, 0.0) * (1 - s), 1};
}

// `expanded` is the state after the toggle, so a folder that has just closed turns from 1 down to
// 0.
double SidebarRowMotion::folderTurn(std::int64_t folderId, bool expanded) const {
    if (!isRunning() || toggledFolder_ != folderId) return expanded ? 1 : 0;
    return expanded ? spring() : 1 - spring();
}

double SidebarRowMotion::sectionTurn(SidebarModel::Section section, bool expanded) const {
    if (!isRunning() || toggledSection_ != section) return expanded ? 1 : 0;
    return expanded ? spring() : 1 - spring();
}

SidebarStatusSlot::SidebarStatusSlot(RowFactory makeRow, QWidget* parent) : QWidget(parent), makeRow_(std::move(makeRow)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    animation_.setDuration(kStatusMillis);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setReveal(value.toDouble()); });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        if (present_) return;
        row_->hide();
        hide();
    });
    hide();
}

void SidebarStatusSlot::buildRow() {
    row_ = makeRow_(this);
    // The factory is used once; dropping it also releases whatever it captured.
    makeRow_ = nullptr;
    row_->installEventFilter(this);
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setEnabled(false);
    row_->setGraphicsEffect(fade_);
}

void SidebarStatusSlot::setPresent(bool present) {
    // Repeated requests must not restart the slide. This also means an initial false returns
    // before anything touches the row that does not exist yet.
    if (present == present_) return;
    present_ = present;
    if (present) {
        if (!row_) buildRow();
        row_->show();
        show();
    }
    animation_.stop();
    // Starts from the current reveal, so a reversal midway does not jump: at 0.4 it slides from
    // 0.4 back to 0.
    animation_.setStartValue(reveal_);
    animation_.setEndValue(present ? 1.0 : 0.0);
    animation_.start();
}

int SidebarStatusSlot::rowHeight() const {
    if (!row_) return 0;
    // Before the first layout the slot may have no width, so the row's preferred width stands in.
    const int width = this->width() > 0 ? this->width() : row_->sizeHint().width();
    return row_->hasHeightForWidth() ? row_->heightForWidth(width) : row_->sizeHint().height();
}

QSize SidebarStatusSlot::sizeHint() const {
    if (!row_) return {0, 0};
    return {row_->sizeHint().width(), int(std::lround(reveal_ * rowHeight()))};
}

void SidebarStatusSlot::setReveal(double reveal) {
    reveal_ = std::clamp(reveal, 0.0, 1.0);
    // Fully shown text is drawn directly, not through the effect's pixmap.
    fade_->setEnabled(reveal_ < 1);
    fade_->setOpacity(reveal_);
    updateGeometry();
    const int full = rowHeight();
    // A slot 12 high with a row of 40 puts the row at y = -28. The layout applies the new height
    // later, and resizeEvent() then places the row again.
    row_->setGeometry(0, height() - full, width(), full);
}

void SidebarStatusSlot::resizeEvent(QResizeEvent*) {
    if (!row_) return;
    // Bottom-anchored: while the slot is shorter than the row, the row's top is cut off, so it
    // comes up from the bottom edge.
    const int full = rowHeight();
    row_->setGeometry(0, height() - full, width(), full);
}

bool SidebarStatusSlot::eventFilter(QObject* watched, QEvent* event) {
    // The row's content grew or shrank (a pending line, a longer task name): the slot follows.
    if (watched == row_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        const int full = rowHeight();
        row_->setGeometry(0, height() - full, width(), full);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vessa
