/*
 * Computes the layout numbers of the waveform workspace without drawing anything or keeping state
 * beyond one constant table of steps. make() splits the offered size into scroll area, content and
 * bands, and the axis functions place marks inside one such band. The ruler part picks a step from
 * the table, formats its labels and places them within the content width.
 */
#include "Features/Waveform/WorkspaceGeometry.h"

#include <algorithm>
#include <cmath>

namespace vessa {

qreal WorkspaceGeometry::clampZoom(qreal zoom) {
    // std::clamp would pass a NaN on into every width. Infinity also ends here, at the smallest
    // zoom and not the largest.
    if (!std::isfinite(zoom)) return minZoom;
    return std::clamp(zoom, minZoom, maxZoom);
}

// For 832 × 424 px, two channels, a spacing of 10 and zoom 2: scrollWidth is 800, contentWidth
// 1600, bodyHeight 400 and each band (400 - 10) / 2 = 195 high. An offer smaller than the axis or
// the ruler gives 0, never a negative size.
WorkspaceGeometry WorkspaceGeometry::make(QSizeF offered, int channelCount, qreal channelSpacing, qreal zoomLevel) {
    WorkspaceGeometry g;
    g.zoomLevel = clampZoom(zoomLevel);
    g.scrollWidth = std::max(offered.width() - axisWidth, 0.0);
    g.contentWidth = g.zoomLevel * g.scrollWidth;
    g.bodyHeight = std::max(offered.height() - rulerHeight, 0.0);
    g.channelSpacing = channelSpacing;
    g.bandCount = std::max(channelCount, 1);
    const qreal gaps = channelCount >= 2 ? channelSpacing * (g.bandCount - 1) : 0;
    g.bandHeight = std::max((g.bodyHeight - gaps) / g.bandCount, 0.0);
    return g;
}

std::vector<YAxisMark> yAxisMarks(AudioDisplayMode mode, qreal h) {
    std::vector<YAxisMark> marks;
    if (mode == AudioDisplayMode::spectrogram) {
        QStringList labels;
        if (h > 200)
            labels = {"20k", "18k", "16k", "14k", "12k", "10k", "8k", "6k", "4k", "2k", "0"};
        else if (h > 100)
            labels = {"20k", "16k", "12k", "8k", "4k", "0"};
        else
            labels = {"20k", "15k", "10k", "5k", "0"};
        // The labels are spread evenly from top to bottom, so each list must keep equal frequency
        // steps: "15k" in the shortest list is entry 1 of 0 to 4 and sits at 0.25.
        const auto last = qreal(labels.size() - 1);
        for (qsizetype i = 0; i < labels.size(); ++i) marks.push_back({labels[i], qreal(i) / last});
        return marks;
    }
    std::vector<int> db;
    if (h > 200)
        db = {0, -3, -6, -9, -15};
    else if (h > 100)
        db = {0, -3, -6, -12};
    else
        db = {0, -6};
    const auto label = [](int v) { return v == 0 ? QStringLiteral("0") : QString::number(v); };
    // Decibels become an amplitude on a linear scale around the middle line. For -6 dB, 10^(-0.3)
    // is about 0.501, so the upper mark lies near 0.249 and its mirror below near 0.751.
    for (int v : db) marks.push_back({label(v), (1 - std::pow(10.0, v / 20.0)) / 2});
    marks.push_back({QStringLiteral("-\u221E"), 0.5});
    // Walked backwards so that the marks keep running from top to bottom.
    for (auto it = db.rbegin(); it != db.rend(); ++it) marks.push_back({label(*it), (1 + std::pow(10.0, *it / 20.0)) / 2});
    return marks;
}

qreal axisLabelY(const YAxisMark& mark, int band, const WorkspaceGeometry& g, qreal labelHalfHeight) {
    const qreal top = g.bandTop(band), bottom = top + g.bandHeight;
    const qreal y = top + mark.yRatio * g.bandHeight;
    // Also keeps std::clamp valid, whose lower bound must not exceed the upper one.
    if (g.bandHeight < 2 * labelHalfHeight) return y;
    return std::clamp(y, top + labelHalfHeight, bottom - labelHalfHeight);
}

// Built once, on the first call. The order must stay ascending, because rulerTicks takes the first
// step that fits.
const std::vector<double>& rulerSteps() {
    static const std::vector<double> steps = [] {
        std::vector<double> out;
        for (double decade = 1e-4; decade < 1; decade *= 10)
            for (double m : {1.0, 2.0, 5.0}) out.push_back(m * decade);
        for (double unit : {1.0, 60.0})
            for (double m : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0}) out.push_back(m * unit);
        for (double decade = 3600; decade <= 3600 * 1e5; decade *= 10)
            for (double m : {1.0, 2.0, 5.0}) out.push_back(m * decade);
        return out;
    }();
    return steps;
}

// Hours depend on the duration and not on the step, so all labels of one ruler have the same form.
RulerFormat RulerFormat::forStep(double step, double duration) {
    RulerFormat format;
    format.hours = duration >= 3600;
    // The fewest decimals that write the step exactly (0.25 needs two, 0.2 one).
    while (format.decimals < 6) {
        const double scaled = step * std::pow(10.0, format.decimals);
        // Compares with a tolerance, since a step such as 0.0001 has no exact binary form. The
        // limit of six decimals ends the loop for a step that never comes out whole.
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(scaled, 1.0)) break;
        ++format.decimals;
    }
    return format;
}

QString RulerFormat::label(double seconds) const {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Whole units of the last decimal, so 0.3 never reads as 0:00.2999.
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // With two decimals, 75.25 s is 7525 units: 75 whole seconds and 25, written "1:15.25".
    // Rounding before the split lets 0.999 carry over to "0:01.00".
    const auto units = static_cast<long long>(std::llround(seconds * double(scale)));
    const long long whole = units / scale, fraction = units % scale;
    QString out = hours ? QString::asprintf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60)
                        : QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    // Padded with zeros on the left, so a fraction of 5 with three decimals reads ".005".
    if (decimals > 0) out += QStringLiteral(".%1").arg(fraction, decimals, 10, QLatin1Char('0'));
    return out;
}

std::vector<RulerTick> rulerTicks(double duration, qreal contentWidth, const std::function<qreal(const QString&)>& textWidth) {
    const auto place = [&](std::vector<RulerTick>& ticks) {
        for (RulerTick& tick : ticks) {
            const qreal half = textWidth(tick.label) / 2 + 1;
            // Content narrower than the label has no room to clamp in, so the label is centred
            // there.
            tick.labelX = contentWidth > 2 * half ? std::clamp(tick.x, half, contentWidth - half) : contentWidth / 2;
        }
        return ticks;
    };
    if (!std::isfinite(duration) || duration <= 0 || !std::isfinite(contentWidth) || contentWidth <= 0) {
        std::vector<RulerTick> one{RulerTick{0, 0, 0, RulerFormat{}.label(0)}};
        return place(one);
    }
    const double pixelsPerSecond = contentWidth / duration;
    const std::vector<double>& steps = rulerSteps();
    // The largest step stands if no candidate fits.
    double step = steps.back();
    for (double candidate : steps) {
        const RulerFormat format = RulerFormat::forStep(candidate, duration);
        // The last label is the longest one.
        const qreal width = std::max(textWidth(format.label(std::floor(duration / candidate) * candidate)),
                                     textWidth(format.label(0)));
        // With 60 s on 600 px and labels 30 px wide, a step needs 49 px: 2 s gives only 20, 5 s
        // gives 50 and is taken, which makes 13 ticks.
        if (candidate * pixelsPerSecond >= 1.5 * width + 4) {
            step = candidate;
            break;
        }
    }
    // Far longer than any step: the start and the end only.
    if (duration / step > contentWidth) step = duration;
    const RulerFormat format = RulerFormat::forStep(step, duration);
    std::vector<RulerTick> ticks;
    // Tick i at i × step (never a running sum, which drifts); a hair of slack keeps the end tick.
    const auto count = static_cast<long long>(std::floor(duration / step * (1 + 1e-9)));
    ticks.reserve(std::size_t(count + 1));
    for (long long i = 0; i <= count; ++i) {
        const double t = double(i) * step;
        // The label position is left at 0 here and filled in by place().
        ticks.push_back(RulerTick{t, t * pixelsPerSecond, 0, format.label(t)});
    }
    return place(ticks);
}

} // namespace vessa
