// The table's cells painted against the style's own item painting and the cells' earlier code:
// every column, both themes, 1x and 2x, plain, selected and focused cells, texts that fit, are
// elided or need a fallback font, and rows of several heights.
#include "App/VessaApp.h"
#include "DesignSystem/Symbols.h"
#include "Features/FileList/MainInfoCell.h"
#include "Features/FileList/MiniWaveformView.h"
#include "Features/FileList/PlainTextCell.h"
#include "Features/FileList/ResolutionCell.h"
#include "Features/FileList/ResultsTableStyle.h"
#include "tests/Features/FileList/FileListFixture.h"
#include "tests/support/ImageDifference.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOptionHeaderV2>
#include <QTest>

using namespace vessa;
using namespace vessa::test;

namespace {

// The Resolution cell as it was: the style's whole item without its text, then the two parts.
class StyleResolutionCell : public QStyledItemDelegate {
public:
    explicit StyleResolutionCell(const ResultsTableModel* model) : model_(model) {}
    // The style draws the panel, selection and focus from an option whose text is emptied; the
    // runs then go into the style's own text rectangle, so only the lettering is this class's
    // work.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QStyle* style = option.widget->style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        // A null row ends the paint here, with the style's background already drawn and no text
        // over it.
        const SearchResultFile* row = model_->rowAt(index.row());
        if (!row) return;
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &background, option.widget);
        painter->save();
        // Elision bounds a run by its advance, but glyphs can reach beyond that, so the clip holds
        // them inside the text rectangle. The surrounding save and restore keep clip, pen and font
        // from leaking into the next cell.
        painter->setClipRect(text);
        // A selected cell takes the palette's highlighted text colour; otherwise the model's
        // foreground role decides.
        painter->setPen((option.state & QStyle::State_Selected) ? option.palette.color(QPalette::HighlightedText)
                                                                : index.data(Qt::ForegroundRole).value<QColor>());
        // QRect::right() is left + width - 1, so right() + 1 - x is the width still free. With
        // left 10 and width 50, right() is 59: the first run gets 50 pixels, and after a run of 30
        // (x = 40) the next gets 20.
        int x = text.left();
        for (const ResolutionCell::Run& run : ResolutionCell::runs(*row)) {
            painter->setFont(run.font);
            const QFontMetrics metrics(run.font);
            const QString shown = metrics.elidedText(run.text, Qt::ElideRight, std::max(0, text.right() + 1 - x));
            painter->drawText(QRect(x, text.top(), text.right() + 1 - x, text.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += metrics.horizontalAdvance(shown);
            // Once x has passed the last pixel column there is no room for another run, so the
            // rest are dropped.
            if (x > text.right()) break;
        }
        painter->restore();
    }

private:
    // Borrowed, not owned: the model must outlive this delegate.
    const ResultsTableModel* model_;
};

// The File Name cell over the style's whole item without text or icon, as it was.
class StyleMainInfoCell : public MainInfoCell {
public:
    using MainInfoCell::MainInfoCell;
    // The style paints the item first and paintRow draws the content over it; in the other order
    // the panel would cover the name and the waveform. The cast holds only while the view sits
    // directly on a ResultsTableModel, with no proxy model between them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // Text and icon are emptied so that the style draws neither beneath what paintRow draws
        // itself.
        background.text.clear();
        background.icon = QIcon();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        if (const SearchResultFile* row = static_cast<const ResultsTableModel*>(index.model())->rowAt(index.row()))
            paintRow(*painter, option.rect, *row, option.palette, option.state & QStyle::State_Selected);
    }
};

// Renders the widget into an image of size times ratio device pixels: a 100 by 50 viewport at 2x
// gives 200 by 100. The device pixel ratio is set before rendering, so the cells still paint in
// logical coordinates and see the ratio they would see on such a screen.
QImage paintViewport(QWidget* viewport, qreal ratio) {
    QImage image(viewport->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels; without the fill, two equal paintings could differ
    // wherever nothing is drawn.
    image.fill(Qt::transparent);
    viewport->render(&image);
    return image;
}

// "same", or where and how many pixels differ.
std::string difference(const QImage& a, const QImage& b) {
    // The sizes are compared first because the loop reads both images with the coordinates of a.
    if (a.size() != b.size()) return "sizes differ";
    int count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                // The scan goes row by row, so the point kept is the topmost difference, and the
                // leftmost on that line. It is in device pixels: at 2x, halve it to find the place
                // in the widget.
                if (count++ == 0) first = QPoint(x, y);
            }
    if (count == 0) return "same";
    return std::to_string(count) + " pixels differ, the first at " + std::to_string(first.x()) + "," +
           std::to_string(first.y());
}

// Builds eight rows whose fields vary with different remainders of i, so that short, long, unset
// and mixed-script values meet in different columns of one painting. The tests that use it compare
// two paintings of the same rows, so values may change as long as these cases stay covered.
std::vector<SearchResultFile> paintedRows() {
    std::vector<SearchResultFile> rows;
    const QString longText = QStringLiteral("A rather long text that no narrow column of the table can hold whole");
    for (int i = 0; i < 8; ++i) {
        SearchResultFile row = listRow(i + 1, QStringLiteral("sound %1.wav").arg(i + 1));
        row.sampleRate = i % 2 ? 44100 : 96000;
        // Rows 0, 3 and 6 set no bit depth, so the Resolution column is also painted for rows
        // without that value.
        if (i % 3) row.bitDepth = i % 2 ? 16 : 24;
        row.channels = i % 2 + 1;
        // Runs from 0.5 for row 0 to 429.25 for row 7, which covers durations below and above a
        // minute if read as seconds.
        row.duration = 0.5 + i * 61.25;
        // Rows 0 and 4 score zero; the others fall from 83 for row 1 to 41 for row 7.
        row.bestScore = i % 4 ? float(90 - i * 7) : 0.0f;
        row.format = i % 2 ? QStringLiteral("flac") : QStringLiteral("wav");
        row.ucsCatID = i % 2 ? longText : QStringLiteral("AMBForst");
        // Row 2 mixes accents and Japanese to call for a fallback font. The others take a growing
        // piece of the long text, from 8 characters in row 0 to 57 in row 7, so some fit the
        // column and some may not.
        row.artist = i == 2 ? QStringLiteral("Café Ünïcødé 日本語 artist") : longText.left(8 + i * 7);
        // Row 4 sets no album and row 5 has one far too long: the empty and the elided case in one
        // column.
        if (i != 4) row.albumTitle = i == 5 ? longText : QStringLiteral("Album %1").arg(i);
        if (i == 6) row.genre = QStringLiteral("two\u2028lines"); // not one line: the style's own path
        else if (i != 3) row.genre = QStringLiteral("Genre");
        row.assetType = i % 2 ? AssetType::music : AssetType::sfx;
        // Nine tags on two rows give the File Name cell more chips than a short list would; the
        // other rows set none.
        if (i == 1 || i == 5)
            for (int t = 0; t < 9; ++t)
                row.tags.push_back(AudioTag{t + 1, QStringLiteral("tag %1").arg(t), QStringLiteral("#3070E0")});
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

class CellPaintTest : public FileListTest {};

// Paints one live table twice, once with its own delegates and once with the style-based ones, and
// expects no pixel to differ. View, rows, selection and palette stay the same between the two, so
// a difference can come only from the delegates.
TEST_F(CellPaintTest, CellsPaintTheStylesPixelsOnBothThemesAtBothRatios) {
    // The palette belongs to the whole application, so the one found here is kept and set again on
    // the last line.
    const QPalette saved = QApplication::palette();
    makeView(paintedRows(), true, {1500, 600});
    ResultsTableView* table = view->table();
    ColumnLayout layout = ColumnLayout::defaults();
    // The file path column is shown explicitly, so that its cells take part in the comparison too.
    layout.hidden[std::size_t(FileListColumn::filePath)] = false;
    table->applyColumnLayout(layout);
    settle();
    // Two paintings of an empty table would be equal as well; the row count and the score column
    // are checked first so that "same" means something.
    ASSERT_EQ(table->model()->rowCount(), 8);
    ASSERT_TRUE(table->isScoreColumnPresent());

    // A view does not own its delegates, so these can live on the stack. They must be off the
    // table again before the test ends, which compare sees to after each painting.
    QStyledItemDelegate styleCell;
    StyleResolutionCell styleResolution(table->resultsModel());
    StyleMainInfoCell styleName([table](int row) { return table->resultsModel()->rowAt(row); });
    // The table's own delegates are remembered because setting others replaces them. These
    // pointers are what compare puts back.
    QAbstractItemDelegate* plain = table->itemDelegate();
    QAbstractItemDelegate* resolution = table->itemDelegateForColumn(int(FileListColumn::resolution));
    QAbstractItemDelegate* name = table->itemDelegateForColumn(int(FileListColumn::fileName));
    // Guards the comparison: if the table's default delegate were a plain styled one, the style
    // would be compared with itself.
    ASSERT_TRUE(dynamic_cast<PlainTextCell*>(plain));
    const auto compare = [&](const char* what) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(what) + " at " + std::to_string(ratio));
            // The table's own painting is taken before the delegates are swapped; only the second
            // image is the style's.
            const QImage ours = paintViewport(table->viewport(), ratio);
            table->setItemDelegate(&styleCell);
            table->setItemDelegateForColumn(int(FileListColumn::resolution), &styleResolution);
            table->setItemDelegateForColumn(int(FileListColumn::fileName), &styleName);
            const QImage style = paintViewport(table->viewport(), ratio);
            // All three are put back before the next ratio, or the second round would compare the
            // style's cells with themselves.
            table->setItemDelegate(plain);
            table->setItemDelegateForColumn(int(FileListColumn::resolution), resolution);
            table->setItemDelegateForColumn(int(FileListColumn::fileName), name);
            EXPECT_EQ(difference(ours, style), "same");
        }
    };

    for (const auto& [theme, palette] : {std::pair{"light", VessaApp::lightPalette()}, std::pair{"dark", VessaApp::darkPalette()}}) {
        SCOPED_TRACE(theme);
        QApplication::setPalette(palette);
        settle();
        // The light round leaves rows selected, so the dark round has to clear them before its
        // plain painting.
        selection.clear();
        settle();
        compare("plain rows");
        selection.setIds({2, 3, 6});
        settle();
        // Makes sure the selection reached the table; without it the "selected rows" round would
        // only repeat the plain one.
        ASSERT_EQ(table->selectionModel()->selectedRows().size(), 3);
        compare("selected rows");
    }
    // The focused table marks its current cell: that cell is the style's.
    view->activateWindow();
    // A widget has keyboard focus only in the active window, and activation comes from the window
    // system some time after the request, so the test waits for it before setting the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    table->setFocus(Qt::OtherFocusReason);
    // NoUpdate moves the current cell without touching the selection, so the rows selected in the
    // last round stay selected in this painting.
    table->selectionModel()->setCurrentIndex(table->model()->index(2, int(FileListColumn::artist)), QItemSelectionModel::NoUpdate);
    settle();
    ASSERT_TRUE(table->hasFocus());
    compare("a focused cell");
    QApplication::setPalette(saved);
}

// Asks the cache for lines directly, without a table, and tells a hit from a new layout by
// comparing the returned pointers.
TEST_F(CellPaintTest, ATextIsLaidOutOncePerTextFontAndWidth) {
    CellTextCache cache;
    QFont font = QApplication::font();
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const QString text = QStringLiteral("Forest birds at dawn, far and near");
    // The cases are set from the text's own advance, not from fixed numbers, so they mean the same
    // with whatever font the platform gives.
    const int whole = metrics.horizontalAdvance(text);
    struct Case {
        int width;
        Qt::TextElideMode mode;
    };
    // One width with room to spare, one half width in two elide modes, and one of 4 pixels that
    // hardly holds anything. The second and third differ in the mode alone, so the mode has to be
    // part of the key.
    for (const Case& c : {Case{whole + 10, Qt::ElideMiddle}, Case{whole / 2, Qt::ElideMiddle}, Case{whole / 2, Qt::ElideRight},
                          Case{4, Qt::ElideMiddle}}) {
        SCOPED_TRACE(c.width);
        const CellTextCache::Line* line = cache.line(text, font, 1, c.width, left, c.mode);
        ASSERT_TRUE(line);
        // Only the first case is wider than the whole text and keeps it; the other three must hold
        // what QFontMetrics elides for the same mode and width.
        EXPECT_EQ(line->layout.text(), c.width > whole ? text : metrics.elidedText(text, c.mode, c.width));
        EXPECT_EQ(line->box.height(), qCeil(line->layout.lineAt(0).height()));
        EXPECT_EQ(cache.line(text, font, 1, c.width, left, c.mode), line) << "the second paint finds it";
    }
    // Four cases make four entries; the repeated request in each round added none.
    EXPECT_EQ(cache.size(), 4);
    // Both calls pass the same QFont and differ only in the number after it, 2 against 1. The
    // cache tells fonts apart by that number, so a caller must give two different fonts two
    // different numbers.
    EXPECT_NE(cache.line(text, font, 2, whole + 10, left, Qt::ElideMiddle), cache.line(text, font, 1, whole + 10, left, Qt::ElideMiddle))
        << "another font is another entry";
    // U+2028 is a line separator, so this text is not one line. The cache returns null for it and
    // a caller must be ready to paint such a text another way.
    EXPECT_EQ(cache.line(QStringLiteral("two\u2028lines"), font, 1, 200, left, Qt::ElideMiddle), nullptr);
    // Bounded: a full cache starts again rather than growing.
    for (int i = 0; i < CellTextCache::kLimit + 10; ++i) cache.line(QString::number(i), font, 1, 100, left, Qt::ElideMiddle);
    EXPECT_LE(cache.size(), CellTextCache::kLimit);
}

// Changes one thing at a time between paints of a used cell (accent, then ratio, then the table)
// and compares the result with the same paint by a new cell with an emptied cache. A cache key
// that lacks one of them would bring back the old pixmap.
TEST_F(CellPaintTest, ACachedWaveformFollowsTheAccentThePixelRatioAndItsOwnTable) {
    std::vector<SearchResultFile> rows = {listRow(1, QStringLiteral("placeholder.wav")), listRow(2, QStringLiteral("wave.wav"))};
    std::vector<float> samples;
    // A sawtooth from 0 to 8/9 that starts again every nine samples, so the waveform has a shape
    // that cannot be taken for the placeholder of the first row.
    for (int i = 0; i < 64; ++i) samples.push_back(float(i % 9) / 9.0f);
    rows[1].waveformBlob = floatBlob(samples);
    // Holds rows by reference, so rows must outlive the cells made with it. A row number outside
    // the list gives null.
    const auto lookup = [&rows](int row) { return row >= 0 && row < int(rows.size()) ? &rows[std::size_t(row)] : nullptr; };
    const QRect cellRect(0, 0, 320, MainInfoCell::kDefaultRowHeight);
    // Calls paintRow directly, without a view or style, so the image shows only what the cell
    // itself draws on white.
    const auto paintCell = [&](const MainInfoCell& cell, const SearchResultFile& row, const QPalette& palette, qreal ratio) {
        QImage image(cellRect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        cell.paintRow(painter, cellRect, row, palette, false);
        painter.end();
        return image;
    };
    const QPalette blue = VessaApp::lightPalette();
    // Differs from blue in the highlight colour alone, so the accent is the only reason for a
    // different picture.
    QPalette red = blue;
    red.setColor(QPalette::Highlight, QColor(220, 30, 30));
    // The cell as a first paint draws it: nothing cached.
    const auto firstPaint = [&](const SearchResultFile& row, const QPalette& palette, qreal ratio) {
        // QPixmapCache is shared by the whole process; a new cell alone could still find pixmaps
        // left by an earlier one.
        QPixmapCache::clear();
        return paintCell(MainInfoCell(lookup), row, palette, ratio);
    };
    for (const SearchResultFile& row : rows) {
        SCOPED_TRACE(row.fileName.toStdString());
        QPixmapCache::clear();
        MainInfoCell used(lookup);
        const QImage before = paintCell(used, row, blue, 1.0);
        EXPECT_EQ(difference(paintCell(used, row, red, 1.0), firstPaint(row, red, 1.0)), "same") << "a new accent";
        // Goes back to blue at 1x first, so that the next line changes only the ratio and not the
        // accent as well.
        paintCell(used, row, blue, 1.0);
        EXPECT_EQ(difference(paintCell(used, row, blue, 2.0), firstPaint(row, blue, 2.0)), "same") << "a sharper screen";
        // Returning to the first accent and ratio must give the first picture again, not the 2x or
        // the red one.
        EXPECT_EQ(difference(paintCell(used, row, blue, 1.0), before), "same");
    }
    // Another table's cell counts its rows afresh: it must not find the first one's pixmaps.
    QPixmapCache::clear();
    MainInfoCell first(lookup);
    paintCell(first, rows[0], blue, 1.0);
    // This lookup answers with the waveform row for whatever number it is asked, while the first
    // cell has just painted the placeholder row. If the two shared a key, the second would show
    // the placeholder.
    MainInfoCell second([&rows](int) { return &rows[1]; });
    EXPECT_EQ(difference(paintCell(second, rows[1], blue, 1.0), firstPaint(rows[1], blue, 1.0)), "same");
}

TEST_F(CellPaintTest, AFileOfAnOfflineFolderIsMarkedOverItsWaveformAndDimmed) {
    SearchResultFile online = listRow(1, QStringLiteral("rain.wav"));
    online.bookmarkData = "root";
    online.absoluteURL = QUrl::fromLocalFile(QStringLiteral("/library/Field/rain.wav"));
    online.folderPath = QStringLiteral("Field");
    // A copy that loses only its URL, so any difference between the two pictures comes from the
    // offline state.
    SearchResultFile offline = online;
    offline.absoluteURL.reset(); // what the search gives when the root does not resolve
    ASSERT_TRUE(offline.isOffline());
    ASSERT_FALSE(online.isOffline());
    std::vector<SearchResultFile> rows = {online};
    MainInfoCell cell([&rows](int row) { return row == 0 ? &rows[0] : nullptr; });
    const QRect cellRect(0, 0, 320, MainInfoCell::kDefaultRowHeight);
    const QPalette palette = VessaApp::lightPalette();
    const auto paint = [&](const SearchResultFile& row) {
        QImage image(cellRect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        cell.paintRow(painter, cellRect, row, palette, false);
        return image;
    };
    const QImage normal = paint(online), marked = paint(offline);
    // Starts where the row's waveform box does, after the left padding, the star and the spacing,
    // and takes the full cell height, so the label's exact vertical place does not matter.
    const QRect wave(MainInfoCell::kPaddingLeft + MainInfoCell::kStarSlot + MainInfoCell::kSpacing, 0,
                     MainInfoCell::kWaveBox.width(), cellRect.height());
    // From the start of the text to the right edge of the cell. It is compared apart from the
    // waveform, since a change in one area must not hide a missing change in the other.
    const QRect name(MainInfoCell::kTextLeft, 0, cellRect.width() - MainInfoCell::kTextLeft, cellRect.height());
    EXPECT_NE(difference(normal.copy(wave), marked.copy(wave)), "same") << "the label over the waveform";
    EXPECT_NE(difference(normal.copy(name), marked.copy(name)), "same") << "the dimmed name";
    // A row without a bookmark at all (a collection's) is no offline row.
    SearchResultFile plain = offline;
    // With the URL still unset, emptying the bookmark is enough to make the row not offline: the
    // state needs a bookmark that gave no URL.
    plain.bookmarkData.clear();
    EXPECT_FALSE(plain.isOffline());
    EXPECT_EQ(MainInfoCell::offlineLabel(), "Offline");
}

// Draws each text through the cache and with QPainter::drawText under the same pen, offset and
// ratio, and allows no pixel of difference. One cache serves all cases, so entries of earlier
// cases are there when later ones draw.
TEST_F(CellPaintTest, ACachedLineDrawsThePaintersPixels) {
    PainterTextCache cache;
    QFont name = QApplication::font();
    name.setPixelSize(13);
    name.setWeight(QFont::Medium);
    QFont chip = QApplication::font();
    chip.setPixelSize(9);
    chip.setWeight(QFont::Medium);
    struct Case {
        const char* what;
        QString text;
        QRect rect;
        int flags;
        const QFont* font;
    };
    const Case cases[] = {
        {"a name", QStringLiteral("Kick_Deep_01"), QRect(3, 5, 200, 16), Qt::AlignLeft | Qt::AlignVCenter, &name},
        {"a rect lower than the line", QStringLiteral("Kick_Deep_01"), QRect(3, 5, 200, 9), Qt::AlignLeft | Qt::AlignVCenter, &name},
        {"a narrow rect", QStringLiteral("Thunder far away"), QRect(0, 0, 30, 17), Qt::AlignLeft | Qt::AlignVCenter, &name},
        {"a chip", QStringLiteral("Heavy"), QRect(7, 9, 29, 15), Qt::AlignCenter, &chip},
        {"an odd chip", QStringLiteral("Outdoor ambience"), QRect(2, 1, 75, 14), Qt::AlignCenter, &chip},
        {"two scripts", QStringLiteral("Café 日本語 take"), QRect(4, 4, 160, 18), Qt::AlignLeft | Qt::AlignVCenter, &name},
        {"a tab", QStringLiteral("a\tb"), QRect(4, 4, 160, 18), Qt::AlignLeft | Qt::AlignVCenter, &name},
        {"an ampersand", QStringLiteral("Rock & Roll"), QRect(4, 4, 160, 18), Qt::AlignLeft | Qt::AlignVCenter, &name},
    };
    for (const Case& c : cases) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(ratio));
            // The cache gets the font together with a number for it: 0 for the name font, 1 for
            // the chip font.
            const int fontId = c.font == &name ? 0 : 1;
            const auto paint = [&](bool cached) {
                QImage image(QSize(220, 30) * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setPen(QColor(40, 60, 200));
                // The offset is 0 at 1x. At 2x it is 0.5 logical units, which is one device pixel.
                painter.translate(0.0, 0.5 * (ratio - 1)); // a half-pixel offset as a scaled row can have
                // Drawing twice in one place darkens the antialiased edges, but both ways do it,
                // so the images stay comparable.
                for (int pass = 0; pass < 2; ++pass) { // the second from the cache
                    if (cached) {
                        cache.draw(painter, c.rect, c.flags, c.text, *c.font, fontId);
                    } else {
                        painter.setFont(*c.font);
                        painter.drawText(c.rect, c.flags, c.text);
                    }
                }
                painter.end();
                return image;
            };
            EXPECT_EQ(difference(paint(true), paint(false)), "same");
        }
    }
    // The five are Kick_Deep_01, the thunder name, the two chips and the two-script name. Each was
    // drawn at 1x and 2x, so neither the ratio nor the rectangle's height makes another entry.
    EXPECT_EQ(cache.size(), 5) << "one line per text and font (the two names share one); the tab and the ampersand went to the painter";
}

TEST_F(CellPaintTest, KeptDecorationsDrawTheDirectPaintingsPixels) {
    // The badge as it was drawn on every row: two antialiased rounded rectangles and the symbol.
    const auto directBadge = [](QPainter& painter, QPointF at, AssetType type) {
        // The icon is fetched at the device's ratio; a 1x pixmap scaled up on a 2x image would not
        // match.
        const qreal ratio = painter.device()->devicePixelRatioF();
        const QPixmap icon = Symbols::icon(AssetTypeBadge::symbolName(type))
                                 .pixmap(QSize(AssetTypeBadge::kSymbolSize, AssetTypeBadge::kSymbolSize), ratio);
        const QRectF box(at, QSizeF(AssetTypeBadge::kSymbolSize, AssetTypeBadge::kSymbolSize));
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 51));
        // The order matters because the layers are translucent: the black shadow at alpha 51 of
        // 255, one unit lower, then the gray chip over it, then the symbol on top.
        painter.drawRoundedRect(box.translated(0, 1), 3, 3);
        painter.setBrush(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f));
        painter.drawRoundedRect(box, 3, 3);
        painter.drawPixmap(box.topLeft(), icon);
        painter.restore();
    };
    // Grounds the badge sits on: both themes' rows, the selection, and a ramp through every level.
    const auto ground = [](QPainter& painter, const QSize& size, int kind) {
        if (kind < 3) {
            static const QColor colours[] = {QColor(255, 255, 255), QColor(42, 42, 46), QColor(48, 140, 198)};
            painter.fillRect(QRect(QPoint(0, 0), size), colours[kind]);
            return;
        }
        QLinearGradient ramp(0, 0, size.width(), size.height());
        ramp.setColorAt(0, QColor(250, 10, 130));
        ramp.setColorAt(1, QColor(5, 240, 60, 200));
        painter.fillRect(QRect(QPoint(0, 0), size), ramp);
    };
    const QSize area(64, 40);
    for (const QPalette& palette : {VessaApp::lightPalette(), VessaApp::darkPalette()}) {
        QApplication::setPalette(palette);
        for (const qreal ratio : {1.0, 2.0}) {
            for (const AssetType type : {AssetType::sfx, AssetType::music, AssetType::unknown}) {
                for (int kind = 0; kind < 4; ++kind) {
                    // Whole pixels take the kept layers; the half pixel the paths themselves.
                    for (const QPointF at : {QPointF(3, 5), QPointF(40, 21), QPointF(7.5, 9.5)}) {
                        SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", type " << int(type) << ", ground "
                                                        << kind << ", at " << at.x() << "," << at.y());
                        const auto paint = [&](bool kept) {
                            QImage image(area * ratio, QImage::Format_ARGB32_Premultiplied);
                            image.setDevicePixelRatio(ratio);
                            image.fill(Qt::transparent);
                            QPainter painter(&image);
                            ground(painter, area, kind);
                            // The second badge blends over the first and comes out denser, in both
                            // ways of painting alike.
                            for (int pass = 0; pass < 2; ++pass) { // the second from what the first kept
                                if (kept) AssetTypeBadge::paint(painter, at, type);
                                else directBadge(painter, at, type);
                            }
                            painter.end();
                            return image;
                        };
                        const QImage kept = paint(true);
                        // Zero leaves no tolerance: even a rounding step of one in one colour
                        // channel fails.
                        EXPECT_EQ(largestDifference(kept, paint(false)), 0);
                    }
                }
            }
        }
    }
    QApplication::setPalette(VessaApp::lightPalette());

    // The placeholder of a row without samples is the empty cell's painting, per accent and ratio.
    for (const QColor accent : {QColor(48, 140, 198), QColor(220, 30, 30), QColor(48, 140, 198)}) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "accent " << accent.name().toStdString() << ", ratio " << ratio);
            QPixmap direct(MiniWaveformView::cellSize * ratio);
            direct.setDevicePixelRatio(ratio);
            direct.fill(Qt::transparent);
            {
                // The painter lives in its own block so that it has finished with the pixmap
                // before the pixmap is read back below.
                QPainter painter(&direct);
                // The empty list stands for a row without samples, the case the placeholder
                // replaces.
                MiniWaveformView::paintRowCell(painter, QRectF(QPointF(0, 0), QSizeF(MiniWaveformView::cellSize)), {},
                                               QColor(Qt::black), accent);
            }
            const QPixmap kept = MiniWaveformView::rowPlaceholder(accent, ratio);
            EXPECT_EQ(kept.devicePixelRatio(), ratio);
            EXPECT_EQ(largestDifference(kept.toImage(), direct.toImage()), 0);
        }
    }
}

// Elision is most easily off by one where the name just fits, so each name is tried at the widths
// around its own advance and compared with QFontMetrics.
TEST_F(CellPaintTest, ANameIsElidedAsTheMetricsElideItAtEveryWidthNearItsEdge) {
    const QStringList names = {QStringLiteral("Kick_Deep_01.wav"), QStringLiteral("Office ffi fl ligatures.wav"),
                               QStringLiteral("Café Ünïcødé 日本語 take.flac"), QStringLiteral("W.wav"),
                               QStringLiteral("Thunder rolling far away over the hills at night, take 12.wav"),
                               QStringLiteral("Rock & Roll.wav"), QStringLiteral("trailing .wav")};
    std::vector<SearchResultFile> rows;
    for (int i = 0; i < names.size(); ++i) rows.push_back(listRow(i + 1, names[i]));
    MainInfoCell cell([&rows](int row) { return &rows[std::size_t(row)]; });
    const QFontMetrics metrics(cell.nameFont());
    // Added to a wished text width, this gives the cell width to ask geometry for.
    const int outside = MainInfoCell::kTextLeft + MainInfoCell::kPaddingLeft; // the cell width the name does not get
    for (const SearchResultFile& row : rows) {
        const QString name = row.displayName();
        const int advance = metrics.horizontalAdvance(name);
        // Goes from 4 pixels too narrow to 4 pixels to spare, nine widths for a name whose advance
        // is at least 5. The lower bound of 1 keeps the width positive for very short names.
        for (int textWidth = std::max(1, advance - 4); textWidth <= advance + 4; ++textWidth) {
            SCOPED_TRACE(name.toStdString() + " in " + std::to_string(textWidth));
            EXPECT_EQ(cell.geometry(row, textWidth + outside).shownName, metrics.elidedText(name, Qt::ElideMiddle, textWidth));
        }
        EXPECT_EQ(cell.geometry(row, advance + 40 + outside).shownName, name) << "a wide column shows it whole";
        if (name.size() > 3) {
            EXPECT_NE(cell.geometry(row, advance / 2 + outside).shownName, name) << "a narrow one elides it";
        }
    }
}

// A title too wide for its section ends in an ellipsis, as the base style draws the cut title; one
// that fits is the base style's to the pixel. The base style alone clips a wide title at both ends.
TEST_F(CellPaintTest, AColumnTitleTooWideForItsSectionEndsInAnEllipsis) {
    makeView(paintedRows(), true, {1500, 600});
    QHeaderView* header = view->table()->horizontalHeader();
    ASSERT_EQ(header->style(), ResultsTableStyle::shared());
    // A fresh instance of the application's style by name, owned by the test. It draws without the
    // table's additions and is the reference here.
    std::unique_ptr<QStyle> base(QStyleFactory::create(QApplication::style()->name()));
    // The section starts at x = 4 in an image 8 pixels wider than itself, which leaves a margin of
    // 4 on both sides. A title that spills out of its section is therefore caught by the
    // comparison.
    const auto paint = [&](QStyle* style, const QString& text, int width, bool on) {
        QImage image(width + 8, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(header->font());
        QStyleOptionHeaderV2 option;
        option.initFrom(header);
        option.rect = QRect(4, 0, width, 24);
        option.text = text;
        option.textAlignment = Qt::AlignCenter;
        if (on) option.state |= QStyle::State_On;
        style->drawControl(QStyle::CE_HeaderLabel, &option, &painter, header);
        return image;
    };
    const QString title = QStringLiteral("Channels");
    for (const bool on : {false, true}) {
        QFont font = header->font();
        // A section in the On state draws its title in bold, which is wider, so the expected cut
        // must be measured with the bold font.
        font.setBold(on);
        const QFontMetrics metrics(font);
        // Three fixed narrow widths, one a single pixel too small for the title, and one with 20
        // pixels to spare, where nothing is cut.
        for (const int width : {12, 30, 40, metrics.horizontalAdvance(title) - 1, metrics.horizontalAdvance(title) + 20}) {
            SCOPED_TRACE(std::to_string(width) + (on ? " bold" : ""));
            const QString cut = metrics.elidedText(title, Qt::ElideRight, width);
            // The table's style gets the whole title and has to cut it itself; the base style gets
            // the title already cut.
            EXPECT_EQ(largestDifference(paint(ResultsTableStyle::shared(), title, width, on), paint(base.get(), cut, width, on)), 0);
            if (cut != title) {
                EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
                // Shows that the check above can fail: given the whole title, the base style
                // paints something else than the cut one.
                EXPECT_GT(largestDifference(paint(base.get(), title, width, on), paint(base.get(), cut, width, on)), 0);
            }
        }
    }
}

TEST_F(CellPaintTest, TheTablesStyleDrawsItsBaseStylesRowAndCellPanels) {
    const QPalette saved = QApplication::palette();
    makeView(paintedRows(), true, {1500, 600});
    ResultsTableView* table = view->table();
    settle();
    ASSERT_EQ(table->style(), ResultsTableStyle::shared());
    std::unique_ptr<QStyle> base(QStyleFactory::create(QApplication::style()->name()));
    // Like the comparison in the first test, but the delegates stay and the table's style is
    // swapped.
    const auto compare = [&](const char* what) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(what) + " at " + std::to_string(ratio));
            const QImage ours = paintViewport(table->viewport(), ratio);
            table->setStyle(base.get());
            const QImage theirs = paintViewport(table->viewport(), ratio);
            // Puts the shared style back before the next round. setStyle takes no ownership, so
            // the table must also have let go of base before base is destroyed at the end of the
            // test.
            ResultsTableStyle::applyTo(table);
            EXPECT_EQ(largestDifference(ours, theirs), 0);
        }
    };
    for (const QPalette& palette : {VessaApp::lightPalette(), VessaApp::darkPalette()}) {
        SCOPED_TRACE(palette.color(QPalette::Base).name().toStdString());
        QApplication::setPalette(palette);
        selection.clear();
        settle();
        compare("alternate rows");
        selection.setIds({1, 4, 5});
        settle();
        compare("selected rows");
        // The rows selected just above stay selected, so this round paints the disabled colours of
        // selected and unselected rows together.
        table->setEnabled(false);
        settle();
        compare("a disabled table");
        // Enabled again for the next palette and for the focus round, since a disabled widget
        // cannot take the focus.
        table->setEnabled(true);
    }
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    table->setFocus(Qt::OtherFocusReason);
    table->selectionModel()->setCurrentIndex(table->model()->index(4, int(FileListColumn::duration)), QItemSelectionModel::NoUpdate);
    settle();
    compare("an active window's focused cell");
    QApplication::setPalette(saved);
}

namespace vessa::test {

// A row without samples (every row while the sound model is missing) shows a neutral waveform,
// whatever the accent: not the accent-coloured note that read as "music".
TEST_F(CellPaintTest, ARowWithoutSamplesShowsANeutralWaveformPlaceholder) {
    std::vector<SearchResultFile> rows = {listRow(1, QStringLiteral("pending.wav"))};
    rows[0].assetType = AssetType::unknown;
    MainInfoCell cell([&rows](int row) { return row == 0 ? &rows[0] : nullptr; });
    const QRect cellRect(0, 0, 320, MainInfoCell::kDefaultRowHeight);
    for (const char* theme : {"dark", "light"}) {
        QPalette palette = std::string(theme) == "dark" ? VessaApp::darkPalette() : VessaApp::lightPalette();
        palette.setColor(QPalette::Highlight, QColor(220, 30, 30)); // a red accent would show in the symbol
        QImage image(cellRect.size(), QImage::Format_ARGB32_Premultiplied);
        const QColor ground = palette.color(QPalette::Base);
        image.fill(ground);
        QPainter painter(&image);
        cell.paintRow(painter, cellRect, rows[0], palette, false);
        painter.end();
        // The middle line of the waveform box, right of the badge.
        const MainInfoCell::Geometry& g = cell.geometry(rows[0], cellRect.width());
        // The box's centre is moved down by half of the height the cell has left over: with a cell
        // of 40 and content of 30 it moves by 5.
        const int y = g.wave.center().y() + (cellRect.height() - g.height) / 2;
        int strongest = 0;
        // The first 8 pixels are left out because of the badge. The result is the largest
        // difference in lightness from the ground, which works for dark ink on light and light ink
        // on dark.
        for (int x = g.wave.left() + 8; x < g.wave.right(); ++x)
            strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - ground.lightness()));
        ASSERT_GT(strongest, 12) << theme << ": no placeholder drawn";
        int runs = 0;
        bool inInk = false;
        for (int x = g.wave.left() + 8; x < g.wave.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Ink is measured against the strongest pixel, so faint antialiased edges do not
            // count. With a strongest difference of 100, a pixel 65 away from the ground is ink
            // and one 55 away is not.
            const bool ink = std::abs(c.lightness() - ground.lightness()) > strongest * 0.6;
            // Counts only the step from ground to ink, so a bar several pixels wide is one run.
            if (ink && !inInk) ++runs;
            inInk = ink;
            // The distance between the channels measures the tint: a gray of 120, 124, 130 gives 4
            // + 6 = 10 and passes, while the red accent 220, 30, 30 gives 190.
            if (ink) EXPECT_LT(std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()), 24)
                << theme << ": a tinted placeholder at x " << x;
        }
        // The bars of a waveform, several of them across the box (a note has one stem).
        EXPECT_GE(runs, 4) << theme;
    }
}

} // namespace vessa::test

namespace vessa::test {

// The unknown type's badge is a question mark drawn like the other badges, a thin shape on the
// gray chip, not a filled box (what the theme's question icon looked like at this size).
TEST_F(CellPaintTest, TheUnknownTypeBadgeIsAThinQuestionMarkLikeTheOthers) {
    // The dark palette gives the symbol its light colour, which the lightness threshold below
    // relies on.
    QApplication::setPalette(VessaApp::darkPalette());
    const int side = AssetTypeBadge::kSymbolSize;
    // Returns the part of the badge's square covered by light pixels. The badge is painted at 2, 2
    // in an image 4 pixels larger, and the loops cover just that square.
    const auto inkShare = [&](AssetType type) {
        QImage image(side + 4, side + 4, QImage::Format_ARGB32_Premultiplied);
        // On black the chip stays dark: half gray at an alpha of 0.3 comes to a lightness of about
        // 38, far below 140, so only the symbol is counted.
        image.fill(Qt::black);
        QPainter painter(&image);
        AssetTypeBadge::paint(painter, QPointF(2, 2), type);
        painter.end();
        // Ink: the symbol's light text colour over the dark chip.
        int ink = 0;
        for (int y = 2; y < side + 2; ++y)
            for (int x = 2; x < side + 2; ++x)
                if (image.pixelColor(x, y).lightness() > 140) ++ink;
        return double(ink) / (side * side);
    };
    for (const AssetType type : {AssetType::sfx, AssetType::music, AssetType::unknown}) {
        const double share = inkShare(type);
        // The bounds leave room for different shapes: in a square of 16 by 16, which is 256
        // pixels, from 13 to 115 light pixels would pass. An empty chip falls below them and a
        // filled box above.
        EXPECT_GT(share, 0.05) << int(type) << ": the badge shows a symbol";
        EXPECT_LT(share, 0.45) << int(type) << ": a filled box, not a symbol";
    }
    EXPECT_EQ(AssetTypeBadge::symbolName(AssetType::unknown), "questionmark");
    EXPECT_TRUE(Symbols::isSymbolic(QStringLiteral("questionmark")));
    QApplication::setPalette(VessaApp::lightPalette());
}

} // namespace vessa::test
