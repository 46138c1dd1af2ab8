/*
 * Builds a row of filter pills, fills them from the criteria and the library's value lists, and
 * slides the row sideways when it is wider than the bar. Data goes round in one direction: a click
 * writes the criteria through the callbacks given to a pill, and refresh() later reads them back
 * and sets every pill again. The pills' callbacks built here do not refresh by themselves, so the
 * owner must call refresh() after a criteria change; changes of the library's lists call it
 * through signals. Scrolling is separate: offset_ is the only state, and placeContent() turns it
 * into the row's geometry.
 */
#include "Features/SearchBar/FilterBarView.h"

#include "Features/SearchBar/FilterItems/DurationFilterItemView.h"
#include "Features/SearchBar/FilterItems/MenuFilterItemView.h"
#include "Features/SearchBar/FilterItems/ToggleFilterItemView.h"
#include "Services/Library/LibraryManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include <cmath>

namespace vessa {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("FilterBarView", text); }

// Picks a pill's title by the size of the selection: with no format "All Formats", with wav alone
// "WAV", with three "3 Formats". The two fixed texts are translation keys, and the second must
// hold %1 for the count. Callers name T themselves, because it cannot be deduced from a lambda or
// function pointer passed as a std::function.
template <typename T>
QString summary(const QSet<T>& selected, const char* none, const char* many, const std::function<QString(const T&)>& one) {
    if (selected.isEmpty()) return tr(none);
    if (selected.size() == 1) return one(*selected.begin());
    return tr(many).arg(selected.size());
}

QString bitDepthTitle(qint64 depth) { return QString::number(depth) + QStringLiteral("-bit"); }

QVariantList variants(const QList<qint64>& values) {
    QVariantList out;
    out.reserve(values.size());
    for (qint64 v : values) out.append(QVariant::fromValue(v));
    return out;
}

// A set has no fixed order, so neither does this list; only membership counts.
QVariantList variants(const QSet<qint64>& values) {
    QVariantList out;
    for (qint64 v : values) out.append(QVariant::fromValue(v));
    return out;
}

// Removes the value when present, else inserts it: one write.
template <typename T>
void toggleIn(QSet<T>& set, const T& value) {
    // QSet::remove tells whether the value was there, so one lookup decides: 24 toggled in {16,
    // 24} leaves {16}, and toggled again it comes back.
    if (!set.remove(value)) set.insert(value);
}

} // namespace

QString FilterBarView::kiloHertzLabel(qint64 rate) {
    // Only whole kilohertz drop the decimal. 11025 gives 11.025, which is not whole, so it takes
    // the second format and rounds to 11.0.
    const double v = double(rate) / 1000.0;
    // C-locale printf, as the label is not localised.
    return v == std::floor(v) ? QString::asprintf("%.0f kHz", v) : QString::asprintf("%.1f kHz", v);
}

QString FilterBarView::formatSummary(const SearchCriteria& c) {
    return summary<QString>(c.selectedFormats, "All Formats", "%1 Formats", [](const QString& f) { return f.toUpper(); });
}

QString FilterBarView::sampleRateSummary(const SearchCriteria& c) {
    return summary<qint64>(c.selectedSampleRates, "All Sample Rates", "%1 Sample Rates", &FilterBarView::kiloHertzLabel);
}

QString FilterBarView::bitDepthSummary(const SearchCriteria& c) {
    return summary<qint64>(c.selectedBitDepths, "All Bit Depths", "%1 Bit Depths", &bitDepthTitle);
}

QString FilterBarView::channelSummary(const SearchCriteria& c) {
    return summary<qint64>(c.selectedChannels, "All Channels", "%1 Channels", [](const qint64& n) { return QString::number(n); });
}

// The library is held by reference and must outlive the bar. The criteria functions must already
// work here, as the duration pill and the closing refresh() both read them during construction.
FilterBarView::FilterBarView(CriteriaAccess criteria, LibraryManager& library, QWidget* parent)
    : QWidget(parent), criteria_(std::move(criteria)), library_(library) {
    // The bar clips one row that it moves sideways itself: no scroll area, viewport or hidden
    // scroll bars to build and lay out for a row that rarely overflows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* content = new QWidget(this);
    content_ = content;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignVCenter);

    location_ = new ToggleFilterItemView(tr("Current Location Only"), QStringLiteral("folder"), true, [this] {
        criteria_.update([](SearchCriteria& c) { c.isLocalSearch = !c.isLocalSearch; });
    }, content);
    duration_ = new DurationFilterItemView(criteria_, content);
    // The menus start with an empty configuration; refresh() at the end of the constructor gives
    // them their titles, options and callbacks.
    const auto menu = [content] { return new MenuFilterItemView({}, content); };
    formats_ = menu();
    sampleRates_ = menu();
    bitDepths_ = menu();
    channels_ = menu();
    // The casts give the list a single element type; its order is the order of the pills from left
    // to right.
    for (QWidget* item : {static_cast<QWidget*>(location_), static_cast<QWidget*>(duration_), static_cast<QWidget*>(formats_),
                          static_cast<QWidget*>(sampleRates_), static_cast<QWidget*>(bitDepths_), static_cast<QWidget*>(channels_)})
        row->addWidget(item);
    row->addStretch();
    // The row's own size changes (a longer title) move and resize it within the bar.
    content_->installEventFilter(this);

    for (auto signal : {&LibraryManager::allFormatsChanged, &LibraryManager::allSampleRatesChanged,
                        &LibraryManager::allChannelsChanged, &LibraryManager::allBitDepthChanged})
        connect(&library_, signal, this, &FilterBarView::refresh);
    refresh();
}

QSize FilterBarView::sizeHint() const { return content_->sizeHint(); }

// A minimum width of 0 lets the bar become narrower than its row, which is what makes scrolling
// possible; the height is never given up.
QSize FilterBarView::minimumSizeHint() const { return {0, content_->sizeHint().height()}; }

void FilterBarView::setScrollOffset(int offset) {
    // With a row 700 wide in a bar of 500 there is room for 200, so an offset of 250 becomes 200
    // and a negative one 0. A row that fits has no room and stays at 0.
    const int room = std::max(0, content_->sizeHint().width() - width());
    offset = std::clamp(offset, 0, room);
    if (offset == offset_) return;
    offset_ = offset;
    placeContent();
}

void FilterBarView::placeContent() {
    // At least as wide as the bar, so the row's stretch keeps the pills at the left.
    const int full = std::max(width(), content_->sizeHint().width());
    // Clamped again because the bar or the row may have changed size since the last scroll: at
    // offset 200 with a 700 row, a bar widened from 500 to 650 leaves only 50, and without this a
    // gap would open at the right.
    offset_ = std::clamp(offset_, 0, full - width());
    content_->setGeometry(-offset_, 0, full, height());
}

void FilterBarView::resizeEvent(QResizeEvent*) { placeContent(); }

void FilterBarView::wheelEvent(QWheelEvent* event) {
    // A sideways turn or swipe scrolls the row, as a scroll area's hidden horizontal bar would.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Pixel deltas are used as they come. A wheel gives eighths of a degree: a notch of 120 is 15
    // degrees, and 15 * 20 / 15 moves the row 20 pixels.
    const int dx = !pixels.isNull() ? pixels.x() : angle.x() / 8 * 20 / 15;
    // Mostly vertical turns are ignored, so that they pass to the parent and can scroll what lies
    // around the bar.
    if (dx == 0 || std::abs(angle.x()) < std::abs(angle.y())) return event->ignore();
    const int before = offset_;
    setScrollOffset(offset_ - dx);
    // At either end the offset does not change, and the event is left to the parent as well.
    if (offset_ == before) event->ignore();
    else event->accept();
}

bool FilterBarView::eventFilter(QObject* watched, QEvent* event) {
    // The row sits in no layout of the bar, so nobody else resizes it when a pill's size hint
    // changes. The bar tells its own parent of the new hint and then places the row afresh; the
    // event still goes on to the row.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeContent();
    }
    return QWidget::eventFilter(watched, event);
}

void FilterBarView::refresh() {
    // One snapshot serves all pills, so they agree with each other within a refresh.
    const SearchCriteria c = criteria_.get();
    location_->setActive(c.isLocalSearch);
    duration_->refresh();

    QVariantList formatOptions;
    for (const QString& f : library_.allFormats()) formatOptions.append(f);
    QVariantList selectedFormats;
    for (const QString& f : c.selectedFormats) selectedFormats.append(f);
    // Formats are shown in capitals, but the options, the selection and the toggled value keep
    // their stored spelling, or the set would not find them again.
    formats_->setConfig({formatSummary(c), QStringLiteral("document"), !c.selectedFormats.isEmpty(), formatOptions,
                         selectedFormats, QStringLiteral("All Formats"),
                         [](const QVariant& v) { return v.toString().toUpper(); },
                         [this] { criteria_.update([](SearchCriteria& s) { s.selectedFormats.clear(); }); },
                         [this](const QVariant& v) {
                             // The inner function refers to v, so update must run it before it
                             // returns.
                             criteria_.update([&](SearchCriteria& s) { toggleIn(s.selectedFormats, v.toString()); });
                         }});

    // The three integer filters differ only in their field, texts and labels.
    const auto integerConfig = [this](QSet<qint64> SearchCriteria::*field, const QList<qint64>& options, QString title,
                                      const char* symbol, const char* clearTitle, std::function<QString(qint64)> label,
                                      const SearchCriteria& current) {
        // The member pointer chooses which set of the criteria is read, cleared and toggled. The
        // callbacks copy it and the label, since they are called long after this refresh has
        // returned; they change the criteria of that moment, not the snapshot.
        return MenuFilterItemView::Config{
            std::move(title), QString::fromLatin1(symbol), !(current.*field).isEmpty(), variants(options),
            variants(current.*field), QString::fromLatin1(clearTitle),
            [label](const QVariant& v) { return label(v.toLongLong()); },
            [this, field] { criteria_.update([field](SearchCriteria& s) { (s.*field).clear(); }); },
            [this, field](const QVariant& v) {
                criteria_.update([field, value = v.toLongLong()](SearchCriteria& s) { toggleIn(s.*field, value); });
            }};
    };
    sampleRates_->setConfig(integerConfig(&SearchCriteria::selectedSampleRates, library_.allSampleRates(), sampleRateSummary(c),
                                          "waveform", "All Sample Rates", &FilterBarView::kiloHertzLabel, c));
    bitDepths_->setConfig(integerConfig(&SearchCriteria::selectedBitDepths, library_.allBitDepth(), bitDepthSummary(c),
                                        "memorychip", "All Bit Depths", &bitDepthTitle, c));
    channels_->setConfig(integerConfig(&SearchCriteria::selectedChannels, library_.allChannels(), channelSummary(c),
                                       "speaker.wave.2", "All Channels", [](qint64 n) { return QString::number(n); }, c));
}

} // namespace vessa
