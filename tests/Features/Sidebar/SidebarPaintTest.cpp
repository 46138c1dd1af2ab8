// The sidebar's painting: a row's symbol from the kept pixmaps has the pixels the icon paints
// itself (1x and 2x, a widget's own palette, a theme change), the rows' laid-out lines paint what
// drawText paints and give the font metrics' elided names and advances, the pane's one background
// fill reaches every part of it, the list's empty space included, and is painted again under the
// list when only the list repaints; the filter field under the list still edits the folder filter.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

#include "DataModels/SidebarNavigation.h"
#include "DesignSystem/AppCorner.h"
#include "DesignSystem/RoundedPanel.h"
#include "DesignSystem/Symbols.h"
#include "Extensions/Settings.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/SidebarItemDelegate.h"
#include "Features/Sidebar/SidebarTextLines.h"
#include "Features/Sidebar/SidebarView.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/SidebarLibraryFixture.h"

namespace vessa::test {
namespace {

// A widget that paints what it is given over its window colour.
class Canvas : public QWidget {
public:
    // Called during each paint. The tests assign lambdas that capture by reference, which works
    // because grab() paints before it returns.
    std::function<void(QPainter&)> draw;

protected:
    // The background is filled at full strength and the opacity lowered only afterwards, so it
    // affects just what the test draws. A symbol painted without regard to the painter's opacity
    // would then differ.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setOpacity(0.9);
        if (draw) draw(painter);
    }
};

// Starts from the application's palette and replaces two roles, for all colour groups, so active
// and inactive widgets look alike.
QPalette themed(const QColor& window, const QColor& text) {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Runs the whole pane on a migrated library. The view is built last because it takes the
// navigation, hub, model and settings by reference.
class SidebarPaintTest : public SidebarLibraryTest {
protected:
    void SetUp() override {
        SidebarLibraryTest::SetUp();
        settings = std::make_unique<Settings>(pathOf("settings.json"));
        model = std::make_unique<FolderViewModel>(*hub);
        navigation = std::make_unique<SidebarNavigationBinding>(SidebarNavigation::all());
        view = std::make_unique<SidebarView>(*navigation, *hub, *model, *settings);
    }
    void TearDown() override {
        // The view goes before the base takes down the library, while everything it refers to is
        // still there.
        view.reset();
        SidebarLibraryTest::TearDown();
    }

    std::unique_ptr<Settings> settings;
    std::unique_ptr<FolderViewModel> model;
    std::unique_ptr<SidebarNavigationBinding> navigation;
    std::unique_ptr<SidebarView> view;
};

const QStringList kSymbols = {"folder", "folder.fill", "star", "star.fill", "plus", "tag", "waveform", "guitars",
                              "music.note", "clock"};

TEST_F(SidebarPaintTest, KeptSymbolsHaveThePixelsTheIconPaints) {
    // On images: the engine tints with the application's palette, at the image's ratio.
    for (const qreal ratio : {1.0, 2.0})
        for (const QString& symbol : kSymbols)
            for (const QRect rect : {QRect(12, 5, 16, 16), QRect(3, 0, 16, 16)}) {
                // The size is in device pixels and the ratio is set on the image, so the same
                // logical rectangles serve both passes: 40 × 26 becomes 80 × 52 at 2x.
                QImage direct(QSize(40, 26) * ratio, QImage::Format_ARGB32_Premultiplied);
                direct.setDevicePixelRatio(ratio);
                direct.fill(QColor(40, 40, 40));
                // Copied after the fill, so all three images start from the same ground and ratio.
                // QImage shares data until it is painted on, hence each is changed alone.
                QImage first = direct, kept = direct;
                for (QImage* image : {&first, &kept}) { // the second from the kept pixmap
                    QPainter painter(image);
                    painter.setOpacity(0.9);
                    SidebarItemDelegate::paintSymbol(&painter, symbol, rect);
                }
                {
                    QPainter painter(&direct);
                    painter.setOpacity(0.9);
                    Symbols::icon(symbol).paint(&painter, rect);
                }
                EXPECT_EQ(largestDifference(direct, first), 0) << symbol.toStdString() << " @" << ratio;
                EXPECT_EQ(largestDifference(direct, kept), 0) << symbol.toStdString() << " @" << ratio << ", kept";
            }

    // On a widget with its own palette: the widget's text colour, again after a theme change.
    Canvas direct, kept;
    for (Canvas* canvas : {&direct, &kept}) canvas->resize(30, 24);
    for (const QPalette& palette :
         {themed(QColor(246, 245, 244), QColor(30, 30, 30)), themed(QColor(36, 36, 36), QColor(230, 80, 60))}) {
        // The same two canvases serve both themes. A pixmap kept for the first palette and wrongly
        // used for the second would show here as a difference.
        direct.setPalette(palette);
        kept.setPalette(palette);
        for (const QString& symbol : kSymbols) {
            direct.draw = [&](QPainter& painter) { Symbols::icon(symbol).paint(&painter, QRect(6, 4, 16, 16)); };
            kept.draw = [&](QPainter& painter) { SidebarItemDelegate::paintSymbol(&painter, symbol, QRect(6, 4, 16, 16)); };
            // grab() renders the widget without showing it, and both canvases go through the same
            // route, so the symbol is the only thing that can differ.
            EXPECT_EQ(largestDifference(direct.grab().toImage(), kept.grab().toImage()), 0)
                << symbol.toStdString() << " on " << palette.color(QPalette::Window).name().toStdString();
        }
    }
}

TEST_F(SidebarPaintTest, ElidedNamesAndAdvancesAreTheFontMetrics) {
    QFont body = view->font();
    // Three fonts differing in size and weight, all with the same family, so an answer kept under
    // the family alone would be given to the wrong font.
    QFont large = body;
    large.setPointSizeF(body.pointSizeF() * 1.6);
    QFont bold = body;
    bold.setBold(true);
    // Covers the awkward texts too: an empty one, letters outside ASCII, an ampersand, outer
    // spaces and a line break.
    const QStringList texts = {"Drums", "Field Recordings From The Long Summer Of 2019", "", "12345", "Ünïcödé ✓",
                               "Rock & Roll", " Padded ", "Two\nLines"};
    // One object serves every font, text and width, so an answer kept for one combination and
    // given for another fails the comparison.
    const SidebarTextLines lines;
    for (const QFont& font : {body, large, bold, body}) // back to the first: answers kept per font
        for (const QString& text : texts) {
            const QFontMetrics metrics(font);
            // The first pass may have to measure; the second asks the same question again and must
            // get the same answer from what was kept.
            for (int pass = 0; pass < 2; ++pass)
                EXPECT_EQ(lines.advance(text, font), metrics.horizontalAdvance(text)) << text.toStdString();
            // The widths run from no room at all to 400, where short names stay whole. Each width
            // is a separate question for the same text and font.
            for (const int width : {0, 12, 40, 90, 400})
                for (int pass = 0; pass < 2; ++pass)
                    EXPECT_EQ(lines.elided(text, font, width), metrics.elidedText(text, Qt::ElideRight, width))
                        << text.toStdString() << " in " << width << " at " << font.pointSizeF();
        }
}

// The rows' laid-out lines paint what QPainter::drawText paints: left and right aligned, whole,
// clipped to a rectangle too small, elided, in the fonts a row uses, at 1x and 2x, again from the
// kept line.
TEST_F(SidebarPaintTest, LaidOutLinesPaintWhatDrawTextPaints) {
    QFont body = view->font();
    QFont caption = body;
    caption.setPointSizeF(body.pointSizeF() * 0.85);
    QFont bold = body;
    bold.setBold(true);
    const QStringList texts = {"Drums", "Field Recordings From The Long Summer Of 2019", "12345", "Ünïcödé ✓",
                               "Rock & Roll", " Padded ", "Two\nLines", "7"};
    // In turn: ample room, a width that cuts long names, a box small in both directions, and one
    // with no width at all. None of them may change how the text is clipped or aligned.
    const QList<QRect> rects = {QRect(12, 0, 200, 24), QRect(30, 3, 41, 24), QRect(5, 2, 17, 11), QRect(0, 0, 0, 24)};
    // Shared by all 768 combinations of ratio, font, alignment, eliding, text and rectangle, so
    // lines kept for one are on hand while the others are painted.
    const SidebarTextLines lines;
    for (const qreal ratio : {1.0, 2.0})
        for (const QFont& font : {body, caption, bold})
            for (const int flags : {int(Qt::AlignVCenter | Qt::AlignLeft), int(Qt::AlignVCenter | Qt::AlignRight)})
                for (const bool elide : {false, true})
                    for (const QString& text : texts)
                        for (const QRect& rect : rects) {
                            QImage direct(QSize(240, 28) * ratio, QImage::Format_ARGB32_Premultiplied);
                            direct.setDevicePixelRatio(ratio);
                            direct.fill(QColor(36, 36, 36));
                            QImage first = direct, kept = direct;
                            // Gives every image the same antialiasing, font and pen, leaving the
                            // drawing call as the only difference between them.
                            auto paint = [&](QImage& image, auto&& draw) {
                                QPainter painter(&image);
                                painter.setRenderHint(QPainter::Antialiasing);
                                painter.setFont(font);
                                painter.setPen(QColor(230, 230, 230));
                                draw(painter);
                            };
                            // The reference elides with the metrics of the painter's own font,
                            // then draws. The laid-out lines get the full text and a flag instead,
                            // and must do the shortening themselves.
                            paint(direct, [&](QPainter& painter) {
                                const QString shown =
                                    elide ? QFontMetrics(painter.font()).elidedText(text, Qt::ElideRight, rect.width()) : text;
                                painter.drawText(rect, flags, shown);
                            });
                            // The same line is drawn on two fresh images, the second time from
                            // what the first drawing kept.
                            for (QImage* image : {&first, &kept})
                                paint(*image, [&](QPainter& painter) { lines.draw(painter, rect, flags, text, elide); });
                            // Spells out the combination, since a bare pixel difference from this
                            // many loops could not be traced back.
                            const std::string what = text.toStdString() + " in " + std::to_string(rect.width()) + " @" +
                                                     std::to_string(ratio) + (elide ? " elided" : "") +
                                                     (flags & Qt::AlignRight ? " right" : " left");
                            EXPECT_EQ(largestDifference(direct, first), 0) << what;
                            EXPECT_EQ(largestDifference(direct, kept), 0) << what << ", kept";
                        }
    // Guards the comparisons above: if every text were simply handed to drawText they would all
    // pass, yet nothing would have been kept.
    EXPECT_GT(lines.size(), 0) << "plain texts were laid out and kept";
}

// A folder's disclosure triangle and a header's chevron as the row painted them before they were
// kept: antialiased, turned about their centre, in their colour.
void paintShapeDirectly(QPainter& painter, SidebarItemDelegate::TurningShape shape, QPointF centre, double turn,
                        const QColor& color) {
    // The points below lie around the origin, so the move to the centre must come before the turn,
    // or the shape would swing around the image's corner. A turn of 1 is 90 degrees clockwise:
    // with the centre at (40, 12), the triangle's tip goes from (43, 12) to (40, 15).
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    painter.rotate(90 * turn);
    if (shape == SidebarItemDelegate::TurningShape::disclosure) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF{{-3, -3}, {3, 0}, {-3, 3}});
    } else {
        painter.setPen(QPen(color, 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF{{-1.5, -3}, {1.5, 0}, {-1.5, 3}});
    }
    painter.restore();
}

TEST_F(SidebarPaintTest, KeptDisclosuresAndChevronsLookAsTheyWereDrawn) {
    using Shape = SidebarItemDelegate::TurningShape;
    // A background with the ink that suits it. Both inks are translucent, so the comparison also
    // covers how a kept shape blends with what lies under it.
    struct Ground {
        QColor window, ink;
    };
    const Ground grounds[] = {{QColor(246, 245, 244), QColor(0, 0, 0, 110)}, {QColor(36, 36, 36), QColor(255, 255, 255, 140)}};
    // The turns are the two resting positions and one in between, 0.4 or 36 degrees. The centres
    // include halves, which fall on different pixel fractions at 1x than at 2x.
    for (const qreal ratio : {1.0, 2.0})
        for (const Shape shape : {Shape::disclosure, Shape::chevron})
            for (const double turn : {0.0, 1.0, 0.4})
                for (const QPointF centre : {QPointF(15, 12.5), QPointF(40, 12), QPointF(7.5, 3.5)})
                    for (const Ground& ground : grounds)
                        for (const qreal opacity : {1.0, 0.6}) {
                            QImage direct(QSize(60, 26) * ratio, QImage::Format_ARGB32_Premultiplied);
                            direct.setDevicePixelRatio(ratio);
                            direct.fill(ground.window);
                            QImage first = direct, kept = direct;
                            {
                                // The opacity belongs to the painter and not to the shape, so a
                                // kept shape has to follow it each time it is painted.
                                QPainter painter(&direct);
                                painter.setOpacity(opacity);
                                paintShapeDirectly(painter, shape, centre, turn, ground.ink);
                            }
                            for (QImage* image : {&first, &kept}) {
                                QPainter painter(image);
                                painter.setOpacity(opacity);
                                SidebarItemDelegate::paintTurningShape(&painter, shape, centre, turn, ground.ink);
                            }
                            const std::string what = std::string(shape == Shape::disclosure ? "disclosure" : "chevron") +
                                                     " turned " + std::to_string(turn) + " at " + std::to_string(centre.x()) +
                                                     "," + std::to_string(centre.y()) + " @" + std::to_string(ratio) +
                                                     " opacity " + std::to_string(opacity);
                            // The painted area must match exactly, so a shape that is shifted or
                            // clipped fails even if faint. Colours may differ by 1, as blending
                            // through a stored pixmap can round once more than drawing directly.
                            // The two kept paintings have no such excuse and must be equal.
                            EXPECT_EQ(paintedBox(first, ground.window.rgb()), paintedBox(direct, ground.window.rgb())) << what;
                            EXPECT_LE(largestDifference(direct, first), 1) << what;
                            EXPECT_EQ(largestDifference(first, kept), 0) << what << ", kept";
                        }
}

// The selected row's band against the rounded rectangle the row filled before: on whole pixels
// and, as a gliding row is, between them, under the row's opacity.
TEST_F(SidebarPaintTest, TheSelectionBandLooksAsTheRowFilledIt) {
    // The grounds are a light and a dark theme; the fill below is chosen from their lightness, 245
    // and 36 against a limit of 128.
    const QColor grounds[] = {QColor(246, 245, 244), QColor(36, 36, 36)};
    for (const qreal ratio : {1.0, 2.0})
        for (const QColor& ground : grounds)
            for (const QRect row : {QRect(0, 0, 248, 24), QRect(0, 24, 180, 24)})
                for (const qreal dy : {0.0, 3.0, 2.4})
                    for (const qreal opacity : {1.0, 0.5}) {
                        // Dark ink on a light ground and light ink on a dark one, both nearly
                        // transparent. With so little contrast, a tolerance above 1 would soon
                        // hide a real difference.
                        const QColor fill = ground.lightness() > 128 ? QColor(0, 0, 0, 16) : QColor(255, 255, 255, 24);
                        QImage direct(QSize(260, 56) * ratio, QImage::Format_ARGB32_Premultiplied);
                        direct.setDevicePixelRatio(ratio);
                        direct.fill(ground);
                        QImage banded = direct;
                        {
                            QPainter painter(&direct);
                            painter.setRenderHint(QPainter::Antialiasing);
                            // An offset of 3 stays on whole pixels at both ratios. 2.4 does not:
                            // it is 4.8 device pixels at 2x, so the band's upper and lower edges
                            // are blended there as well.
                            painter.translate(0, dy);
                            painter.setOpacity(opacity);
                            QPainterPath band;
                            // The band is inset by 6 on each side, so a row 248 wide gets a band
                            // 236 wide starting at 6, with corners of radius 4.
                            band.addRoundedRect(QRectF(row.adjusted(6, 0, -6, 0)), 4, 4);
                            painter.fillPath(band, fill);
                        }
                        {
                            QPainter painter(&banded);
                            painter.setRenderHint(QPainter::Antialiasing);
                            painter.translate(0, dy);
                            painter.setOpacity(opacity);
                            // Takes the whole row, not the inset band; the inset and rounding are
                            // its own work and are what the comparison checks.
                            SidebarItemDelegate::paintSelectionBand(&painter, row, fill);
                        }
                        const std::string what = std::to_string(row.width()) + " wide, dy " + std::to_string(dy) + " @" +
                                                 std::to_string(ratio) + " opacity " + std::to_string(opacity);
                        // As with the turning shapes, the extent has to be exact and only the
                        // blended colour may be off by 1.
                        EXPECT_EQ(paintedBox(banded, ground.rgb()), paintedBox(direct, ground.rgb())) << what;
                        EXPECT_LE(largestDifference(direct, banded), 1) << what;
                    }
}

TEST_F(SidebarPaintTest, OneBackgroundFillCoversThePaneAndTheListsEmptySpace) {
    // A viewport that filled itself would cover the pane's background, and the colour check below
    // could then pass for the wrong reason.
    EXPECT_FALSE(view->list()->viewport()->autoFillBackground()) << "the pane's fill shows through the list";
    // Tall enough for the rows to leave empty space at the bottom of the list, which one of the
    // sampled points relies on.
    view->resize(260, 700);
    for (const QColor window : {QColor(246, 245, 244), QColor(36, 36, 36)}) {
        view->setPalette(themed(window, window.lightness() > 128 ? Qt::black : Qt::white));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        const QImage image = view->grab().toImage();
        QListView* list = view->list();
        // Below the last row, at the top margin, and in the filter row's margin under the list.
        const QPoint listEmpty = list->mapTo(view.get(), QPoint(list->width() / 2, list->height() - 4));
        // A negative y lies above the filter view's own top edge, in the margin between it and the
        // list. Both points are mapped to the pane because the image is of the whole pane.
        const QPoint filterMargin = view->filterView()->mapTo(view.get(), QPoint(view->filterView()->width() / 2, -4));
        for (const QPoint at : {listEmpty, QPoint(130, 2), filterMargin, QPoint(2, 690)})
            EXPECT_EQ(image.pixelColor(at), window) << at.x() << "," << at.y() << " on " << window.name().toStdString();
    }
}

// The window's own pixels after the list alone repainted (the highlight moved): the pane's fill
// under the list is painted again with it, so no old band stays under the clear viewport.
TEST_F(SidebarPaintTest, AListRepaintRedrawsThePaneUnderIt) {
    view->resize(260, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Lets the first paints finish, so the first snapshot is not taken of a window still being
    // drawn.
    QApplication::processEvents();
    // Reads what the window shows on the screen, built up from partial repaints. grab() instead
    // paints everything anew, so comparing the two reveals leftovers.
    const auto onScreen = [&] { return view->screen()->grabWindow(view->winId()).toImage(); };
    // The view starts on all(), so each target differs from the one before it. A repeated target
    // would move no highlight, and the wait below would run out.
    for (const auto& target : {SidebarNavigation::smartGroup(SmartGroup::sfx), SidebarNavigation::smartGroup(SmartGroup::music),
                               SidebarNavigation::all()}) {
        const QImage before = onScreen();
        navigation->set(target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onScreen() != before; }, 10000)) << "the highlight moved";
        EXPECT_EQ(largestDifference(onScreen(), view->grab().toImage()), 0) << "the window shows a fresh paint";
    }
}

// The filter field's magnifier, painted by the field's row, against the label that showed it
// before: the row's start with its panel, in both themes.
TEST_F(SidebarPaintTest, TheMagnifierShowsWhereAndAsItsLabelDid) {
    // Stands for the row's panel in the reference: the same rounded shape, fill and outline, in
    // colours taken from the palette it inherits from the pane.
    class Panel : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            QColor fill = palette().color(QPalette::Base);
            fill.setAlphaF(0.7f);
            QColor outline = palette().color(QPalette::PlaceholderText);
            outline.setAlphaF(0.18f);
            RoundedPanel::paint(painter, rect(), {AppCorner::medium, fill, outline});
        }
    };
    SidebarFolderNameFilterView* filter = view->filterView();
    view->resize(260, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const QPalette& palette :
         {themed(QColor(246, 245, 244), QColor(30, 30, 30)), themed(QColor(36, 36, 36), QColor(230, 230, 230))}) {
        // Set on the pane, from which both the filter row and the reference take their colours.
        view->setPalette(palette);
        // A sibling, so it inherits the same palette and is grabbed the same way.
        auto reference = std::make_unique<Panel>();
        // Never shown, so it does not cover the pane; grab() renders hidden widgets too. It is
        // deleted at the end of each pass, which also takes it out of the pane's children.
        reference->setParent(view.get());
        reference->resize(filter->size());
        auto* label = new QLabel(reference.get());
        label->setGeometry(8, 6, 14, filter->height() - 12);
        Symbols::showOn(label, QStringLiteral("magnifyingglass"), 14);
        // The row's start, up to where the text field begins.
        const QRect start(0, 0, filter->field()->x(), filter->height());
        // 28 pixels: a margin of 8, the symbol's 14 and a gap of 6. If the field began elsewhere,
        // the comparison would take in part of the text field or miss part of the symbol.
        ASSERT_EQ(start.width(), 8 + 14 + 6);
        EXPECT_EQ(largestDifference(filter->grab(start).toImage(), reference->grab(start).toImage()), 0)
            << palette.color(QPalette::Window).name().toStdString();
    }
}

TEST_F(SidebarPaintTest, TheFilterFieldStillEditsTheFolderFilter) {
    view->resize(260, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QLineEdit* field = view->filterView()->field();
    // The field's own smaller size, kept when the pane's font changes.
    EXPECT_EQ(field->font().pointSize(), 10);
    // A copy of the pane's font with only the size changed. The field must ignore the 15 points
    // but keep following the family.
    QFont larger = view->font();
    larger.setPointSize(15);
    view->setFont(larger);
    EXPECT_EQ(field->font().pointSize(), 10);
    EXPECT_EQ(field->font().family(), larger.family());
    field->setFocus();
    // Goes through real key events, so the field's own signals have to carry the text into the
    // model's filter.
    QTest::keyClicks(field, "dru");
    EXPECT_EQ(model->folderNameFilter(), "dru");
    EXPECT_TRUE(view->filterView()->clearButton()->isVisible());
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(model->folderNameFilter(), "dr");
    // One click has to empty both the field and the model's filter; the button then hides, as it
    // shows only while there is text to clear.
    view->filterView()->clearButton()->click();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(model->folderNameFilter(), "");
    EXPECT_FALSE(view->filterView()->clearButton()->isVisible());
}

} // namespace
} // namespace vessa::test
