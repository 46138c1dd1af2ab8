#include "Features/FileList/MainInfoCell.h"

#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"
#include "DesignSystem/Symbols.h"
#include "Features/FileList/MiniWaveformView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

namespace vessa {

namespace AssetTypeBadge {

QString symbolName(AssetType type) {
    switch (type) {
    case AssetType::sfx: return QStringLiteral("waveform.path.ecg");
    case AssetType::music: return QStringLiteral("music.quarternote.3");
    case AssetType::unknown: break;
    }
    return QStringLiteral("questionmark");
}

void paint(QPainter& painter, QPointF at, AssetType type) {
    // The badge repeats on every visible row: its symbol is tinted once per type, theme colour
    // and pixel ratio and then only drawn.
    struct Key {
        int type;
        QRgb color;
        qreal ratio;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return qHashMulti(0, k.type, k.color, k.ratio); }
    };
    static std::unordered_map<Key, QPixmap, KeyHash> pixmaps;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const Key key{int(type), Symbols::tintColor(QGuiApplication::palette(), QIcon::Normal).rgba(), ratio};
    auto found = pixmaps.find(key);
    if (found == pixmaps.end()) {
        if (pixmaps.size() >= 64) pixmaps.clear(); // themes and screens come and go
        found = pixmaps.emplace(key, Symbols::icon(symbolName(type)).pixmap(QSize(kSymbolSize, kSymbolSize), ratio)).first;
    }
    const QPixmap& icon = found->second;
    const QRectF box(at, QSizeF(kSymbolSize, kSymbolSize));
    const QColor shadow(0, 0, 0, 51); // black at 20 %, 1 px down
    const QColor fill = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f);
    // Where the badge sits on whole device pixels, its two rounded layers come from images made
    // once per pixel ratio and are laid down one after the other as the fills were: the same
    // pixels for a blit in place of two antialiased paths on every row.
    const QTransform& device = painter.deviceTransform();
    const QPointF corner = device.map(at);
    const bool onPixels = device.type() <= QTransform::TxScale && device.m11() == ratio && device.m22() == ratio &&
                          corner.x() == std::round(corner.x()) && corner.y() == std::round(corner.y()) &&
                          painter.opacity() == 1.0 && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    if (onPixels) {
        struct Layers {
            qreal ratio;
            QPixmap shadow, fill;
        };
        static std::vector<Layers> kept;
        auto layers = std::find_if(kept.begin(), kept.end(), [&](const Layers& l) { return l.ratio == ratio; });
        if (layers == kept.end()) {
            if (kept.size() >= 8) kept.clear();
            const auto rounded = [&](const QColor& colour) {
                QPixmap image(QSize(kSymbolSize, kSymbolSize) * ratio);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                QPainter into(&image);
                into.setRenderHint(QPainter::Antialiasing);
                into.setPen(Qt::NoPen);
                into.setBrush(colour);
                into.drawRoundedRect(QRectF(0, 0, kSymbolSize, kSymbolSize), 3, 3);
                return image;
            };
            kept.push_back({ratio, rounded(shadow), rounded(fill)});
            layers = kept.end() - 1;
        }
        painter.drawPixmap(at + QPointF(0, 1), layers->shadow);
        painter.drawPixmap(at, layers->fill);
        painter.drawPixmap(at, icon);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawRoundedRect(box.translated(0, 1), 3, 3);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 3, 3);
    painter.drawPixmap(box.topLeft(), icon);
    painter.restore();
}

} // namespace AssetTypeBadge

namespace {
QFont makeFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
} // namespace

MainInfoCell::MainInfoCell(RowLookup rows, QObject* parent)
    : ResultCellDelegate(parent), rows_(std::move(rows)), nameFont_(makeFont(13, QFont::Medium)),
      chipFont_(makeFont(9, QFont::Medium)), nameMetrics_(nameFont_), chipMetrics_(chipFont_),
      chipHeight_(chipMetrics_.height() + 2 * TagChipLayout::kPaddingY) {}

void MainInfoCell::setHighlightTokens(QStringList tokens) {
    if (tokens == tokens_) return;
    tokens_ = std::move(tokens);
    ++tokenGeneration_;
}

void MainInfoCell::setHoveredRow(std::optional<int64_t> id) {
    if (id == hoveredId_) return;
    // Each fade starts where the star is now, so a quick pass over rows never jumps.
    const std::optional<int64_t> left = hoveredId_;
    const qreal leftFrom = left ? hoverOpacity(*left) : 0.0;
    const qreal enteredFrom = id ? hoverOpacity(*id) : 0.0;
    hoveredId_ = id;
    if (left) fadeStar(*left, leftFrom, 0.0);
    if (id) fadeStar(*id, enteredFrom, 1.0);
}

qreal MainInfoCell::hoverOpacity(int64_t id) const {
    if (const QVariantAnimation* fade = fades_.value(id)) return fade->currentValue().toReal();
    return hoveredId_ == id ? 1.0 : 0.0;
}

qreal MainInfoCell::starOpacity(const SearchResultFile& row) const {
    return row.isFavorite ? 1.0 : hoverOpacity(row.id);
}

void MainInfoCell::fadeStar(int64_t id, qreal from, qreal to) {
    if (QVariantAnimation* old = fades_.take(id)) {
        QObject::disconnect(old, nullptr, this, nullptr);
        old->stop();
        old->deleteLater();
    }
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(kStarFadeMs);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(from);
    fade->setEndValue(to);
    connect(fade, &QVariantAnimation::valueChanged, this, [this, id] { emit starOpacityChanged(id); });
    connect(fade, &QVariantAnimation::finished, this, [this, id, fade] {
        fades_.remove(id);
        fade->deleteLater();
        emit starOpacityChanged(id);
    });
    fades_.insert(id, fade);
    fade->start();
}

QRect MainInfoCell::starRect(const QRect& cell) {
    return QRect(cell.left() + kPaddingLeft, cell.top(), kStarSlot, cell.height());
}

MainInfoCell::RowMetrics& MainInfoCell::metrics(const SearchResultFile& row) const {
    auto found = metrics_.find(row.id);
    if (found != metrics_.end()) return *found;
    RowMetrics& entry = metrics_[row.id];
    // One count for every cell: two tables' rows never share a cached waveform.
    static std::atomic<quint64> serials{0};
    entry.serial = ++serials;
    entry.chipWidths.reserve(row.tags.size());
    for (const AudioTag& tag : row.tags) entry.chipWidths.push_back(chipWidth(tag.title));
    return entry;
}

int MainInfoCell::chipWidth(const QString& title) const {
    auto found = titleWidths_.constFind(title);
    if (found != titleWidths_.constEnd()) return *found;
    if (titleWidths_.size() > 100'000) titleWidths_.clear(); // a bound for pathological libraries
    const int width = chipMetrics_.horizontalAdvance(title) + 2 * TagChipLayout::kPaddingX;
    titleWidths_.insert(title, width);
    return width;
}

int MainInfoCell::textWidthFor(int width) {
    return std::max(1, width - kTextLeft - kPaddingLeft);
}

int MainInfoCell::heightFor(const RowMetrics& metrics, int width, TagChipLayout::Result* layout) const {
    int chips = 0;
    if (layout) {
        *layout = TagChipLayout::layout(metrics.chipWidths, chipHeight_, textWidthFor(width));
        chips = layout->height;
    } else {
        chips = TagChipLayout::height(metrics.chipWidths, chipHeight_, textWidthFor(width));
    }
    const int textHeight = nameMetrics_.height() + (chips > 0 ? kNameToChips + chips : 0);
    return std::max(kWaveBox.height(), textHeight) + 2 * kPaddingY;
}

int MainInfoCell::rowHeight(const SearchResultFile& row, int width) const {
    if (row.tags.empty()) return kDefaultRowHeight;
    RowMetrics& entry = metrics(row);
    if (entry.heightWidth != width) {
        entry.height = heightFor(entry, width, nullptr);
        entry.heightWidth = width;
    }
    return entry.height;
}

const MainInfoCell::Geometry& MainInfoCell::geometry(const SearchResultFile& row, int width) const {
    auto found = geometries_.find(row.id);
    if (found == geometries_.end()) {
        if (geometries_.size() >= kGeometryCacheLimit) geometries_.clear(); // the rows in view come back at once
        found = geometries_.insert(row.id, GeometryEntry{});
    }
    GeometryEntry& entry = *found;
    if (entry.generation != tokenGeneration_ || entry.width != width) {
        entry.geometry = computeGeometry(row, metrics(row), width);
        entry.generation = tokenGeneration_;
        entry.width = width;
    }
    return entry.geometry;
}

MainInfoCell::Geometry MainInfoCell::computeGeometry(const SearchResultFile& row, const RowMetrics& entry, int width) const {
    Geometry g;
    const int textWidth = textWidthFor(width);
    const int textLeft = kTextLeft;
    // A name that fits is shown whole: the line laid out for its drawing tells, so the name is
    // not shaped a second time only to learn that. Within a pixel of the edge, the metrics decide.
    const QString name = row.displayName();
    const QTextLayout* whole = texts_.layout(name, nameFont_, kNameFontId, Qt::LeftToRight);
    const bool fits = whole && whole->lineAt(0).horizontalAdvance() + 1 < textWidth;
    g.shownName = fits ? name : nameMetrics_.elidedText(name, Qt::ElideMiddle, textWidth);
    g.highlights = highlightRanges(g.shownName, tokens_);
    g.height = heightFor(entry, width, &g.chipLayout);
    const int nameHeight = nameMetrics_.height();
    const int textHeight = nameHeight + (g.chipLayout.height > 0 ? kNameToChips + g.chipLayout.height : 0);
    const int middle = g.height / 2;
    g.star = QRect(kPaddingLeft, 0, kStarSlot, g.height);
    g.wave = QRect(kPaddingLeft + kStarSlot + kSpacing, middle - kWaveBox.height() / 2, kWaveBox.width(), kWaveBox.height());
    const int textTop = middle - textHeight / 2;
    g.name = QRect(textLeft, textTop, textWidth, nameHeight);
    g.chips = QRect(textLeft, textTop + nameHeight + kNameToChips, textWidth, g.chipLayout.height);
    return g;
}

void MainInfoCell::paintRow(QPainter& painter, const QRect& cell, const SearchResultFile& row, const QPalette& palette,
                            bool selected) const {
    const Geometry& g = geometry(row, cell.width());
    painter.save();
    painter.translate(cell.topLeft());
    // Rows taller than their cached geometry (a row height not yet applied) centre on the cell.
    painter.translate(0, (cell.height() - g.height) / 2);

    // Star: filled yellow for a favourite; the hollow one fades in while the cell is hovered; the
    // slot always kept.
    const qreal starOpacity = this->starOpacity(row);
    if (starOpacity > 0) {
        static const QPixmap filled = [] {
            QPixmap star = Symbols::icon(QStringLiteral("star.fill")).pixmap(kStarSlot, kStarSlot);
            QPainter tint(&star);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(star.rect(), QColor(255, 204, 0));
            return star;
        }();
        static const QIcon hollowIcon = Symbols::icon(QStringLiteral("star"));
        const QPixmap hollow = hollowIcon.pixmap(QSize(kStarSlot, kStarSlot), selected ? QIcon::Selected : QIcon::Normal);
        const QPoint at(g.star.left(), g.star.center().y() - kStarSlot / 2);
        painter.setOpacity(row.isFavorite ? 1.0 : 0.4 * starOpacity);
        painter.drawPixmap(at, row.isFavorite ? filled : hollow);
        painter.setOpacity(1.0);
    }

    // Waveform box and badge.
    QColor accent = palette.color(QPalette::Highlight);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A row still without samples shows the placeholder, one image for all such rows.
    const bool hasSamples = row.waveformBlob && row.waveformBlob->size() >= 4;
    QPixmap wave;
    if (!hasSamples) {
        // Neutral, in the secondary text colour: a waveform yet to come, not a kind of sound
        // (rows wait this way for their analysis, and without the sound model, for good).
        wave = MiniWaveformView::rowPlaceholder(palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText),
                                                ratio);
    } else {
        // Stroking 100 round-capped bars is the costliest part of a row: drawn once per row into
        // a pixmap kept in the process's pixmap cache (a changed row gets a new key).
        // The key holds what the pixels depend on: the row's serial (unique across the process's
        // cells), the colours of the theme and the device's pixel ratio.
        const QColor waveInk = AppColor::waveColor();
        const QString waveKey = QStringLiteral("vessa-row-wave:%1:%2:%3:%4")
                                    .arg(metrics(row).serial)
                                    .arg(waveInk.rgba(), 0, 16)
                                    .arg(accent.rgba(), 0, 16)
                                    .arg(ratio);
        if (!QPixmapCache::find(waveKey, &wave)) {
            wave = QPixmap(kWaveBox * ratio);
            wave.setDevicePixelRatio(ratio);
            wave.fill(Qt::transparent);
            QPainter into(&wave);
            MiniWaveformView::paintRowCell(into, QRectF(QPointF(0, 0), QSizeF(kWaveBox)), *row.waveformBlob, waveInk,
                                           accent);
            into.end();
            QPixmapCache::insert(waveKey, wave);
        }
    }
    painter.drawPixmap(g.wave.topLeft(), wave);
    // An empty-but-present blob shows the empty waveform, not the placeholder symbol.
    AssetTypeBadge::paint(painter, g.wave.topLeft() - QPointF(2, 2), row.assetType);

    // A file whose folder is offline (its drive unplugged) says so over its waveform, and its
    // name is dimmed: it cannot be previewed until the folder is back.
    const bool offline = row.isOffline();
    if (offline) {
        const QString label = offlineLabel();
        const QFontMetrics fm(chipFont_);
        QRect pill(0, 0, fm.horizontalAdvance(label) + 2 * TagChipLayout::kPaddingX, fm.height() + 2);
        pill.moveCenter(g.wave.center());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Window));
        painter.drawRoundedRect(pill, 3, 3);
        painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
        texts_.draw(painter, pill, Qt::AlignCenter, label, chipFont_, kChipFontId);
        painter.restore();
    }

    // Name, with the found words in the accent colour.
    const QColor text = palette.color(selected ? QPalette::HighlightedText : offline ? QPalette::PlaceholderText : QPalette::Text);
    const QColor found = selected ? text : AppColor::accentText(palette);
    const QString& name = g.shownName;
    if (g.highlights.empty()) {
        painter.setPen(text);
        texts_.draw(painter, g.name, Qt::AlignLeft | Qt::AlignVCenter, name, nameFont_, kNameFontId);
    } else {
        std::vector<bool> marked(std::size_t(name.size()), false);
        for (const HighlightRange& r : g.highlights)
            for (int i = r.start; i < r.start + r.length && i < name.size(); ++i) marked[std::size_t(i)] = true;
        int x = g.name.left();
        int i = 0;
        while (i < name.size()) {
            int j = i;
            while (j < name.size() && marked[std::size_t(j)] == marked[std::size_t(i)]) ++j;
            const QString run = name.mid(i, j - i);
            painter.setPen(marked[std::size_t(i)] ? found : text);
            texts_.draw(painter, QRect(x, g.name.top(), g.name.right() - x + 1, g.name.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, run, nameFont_, kNameFontId);
            x += nameMetrics_.horizontalAdvance(run);
            i = j;
        }
    }

    // Chips: the title in the tag's colour on the colour at 15 % (readable colours when selected).
    if (!row.tags.empty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        for (std::size_t k = 0; k < row.tags.size() && k < g.chipLayout.chips.size(); ++k) {
            const QRect chip = g.chipLayout.chips[k].translated(g.chips.topLeft());
            const AppColor::TagChipColors colours = AppColor::tagChip(colorFromHex(row.tags[k].color), palette, selected);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours.fill);
            painter.drawRoundedRect(chip, 3, 3);
            painter.setPen(colours.text);
            texts_.draw(painter, chip.adjusted(TagChipLayout::kPaddingX, 0, -TagChipLayout::kPaddingX, 0), Qt::AlignCenter,
                        row.tags[k].title, chipFont_, kChipFontId);
        }
    }
    painter.restore();
}

QString MainInfoCell::offlineLabel() { return tr("Offline"); }

void MainInfoCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    paintBackground(painter, option, index);
    const SearchResultFile* row = rows_ ? rows_(index.row()) : nullptr;
    if (!row) return;
    paintRow(*painter, option.rect, *row, option.palette, option.state & QStyle::State_Selected);
}

QSize MainInfoCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const SearchResultFile* row = rows_ ? rows_(index.row()) : nullptr;
    const int width = option.rect.width() > 0 ? option.rect.width() : 300;
    return QSize(width, row ? rowHeight(*row, width) : kDefaultRowHeight);
}

} // namespace vessa
