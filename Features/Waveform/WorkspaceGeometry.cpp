#include "Features/Waveform/WorkspaceGeometry.h"

#include <algorithm>
#include <cmath>

namespace vessa {

qreal WorkspaceGeometry::clampZoom(qreal zoom) {
    if (!std::isfinite(zoom)) return minZoom;
    return std::clamp(zoom, minZoom, maxZoom);
}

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
    g.tickCount = std::max(int(g.zoomLevel * 8), 8);
    g.tickSpacing = g.contentWidth / (g.tickCount - 1);
    return g;
}

double WorkspaceGeometry::tickTime(int tick, double duration) const {
    if (!std::isfinite(duration) || duration <= 0) return 0;
    return duration / (tickCount - 1) * tick;
}

qreal WorkspaceGeometry::rulerLabelX(qreal x) const {
    if (x == 0) return x + endLabelShift;
    if (x >= contentWidth - 1) return x - endLabelShift;
    return x;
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
    for (int v : db) marks.push_back({label(v), (1 - std::pow(10.0, v / 20.0)) / 2});
    marks.push_back({QStringLiteral("-\u221E"), 0.5});
    for (auto it = db.rbegin(); it != db.rend(); ++it) marks.push_back({label(*it), (1 + std::pow(10.0, *it / 20.0)) / 2});
    return marks;
}

qreal axisLabelY(const YAxisMark& mark, int band, const WorkspaceGeometry& g) {
    qreal y = g.bandTop(band) + mark.yRatio * g.bandHeight;
    if (mark.yRatio < 0.01 && band > 0) y += WorkspaceGeometry::bandEdgeLabelShift;
    if (mark.yRatio > 0.99 && band < g.bandCount - 1) y -= WorkspaceGeometry::bandEdgeLabelShift;
    return y;
}

QString rulerLabel(double t, qreal zoomLevel) {
    if (!std::isfinite(t)) t = 0;
    const double whole = std::trunc(t);
    const auto total = static_cast<long long>(whole);
    const long long minutes = total / 60;
    const long long seconds = total - 60 * minutes;
    const auto tenths = static_cast<long long>(std::trunc((t - whole) * 10));
    if (zoomLevel > 2) return QString::asprintf("%lld:%02lld.%lld", minutes, seconds, tenths);
    return QString::asprintf("%lld:%02lld", minutes, seconds);
}

} // namespace vessa
