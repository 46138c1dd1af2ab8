// The query pills: their labels, the whole pill as the click target and the 90 % paint scale.
#include "Features/SearchBar/QueryPills.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vessa::test {
namespace {

// A sub of nullopt makes a category token; with a value it is a sub-category token. The views
// choose their label by that difference.
UCSToken token(const QString& category, std::optional<QString> sub, const QString& catID) {
    UCSToken t;
    t.category = category;
    t.subCategory = std::move(sub);
    t.catID = catID;
    return t;
}

// Each case is checked twice, through the static label() and through a pill built from the same
// source, so the two cannot drift apart.
TEST(QueryPills, SimilarAudioLabels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<SimilarAudioSource> source;
        const char* label;
    };
    // 65.5 s is 1 min 5.5 s, hence 01:05.50, and 70 s gives 01:10.00. The range needs both ends:
    // with either one missing only the name is shown. A negative or NaN time is written as
    // 00:00.00.
    const Case cases[] = {
        {SimilarAudioSource{QStringLiteral("kick_01"), 65.5, 70.0}, "Similar: kick_01 01:05.50-01:10.00"},
        {SimilarAudioSource{QStringLiteral("kick_01"), 65.5, std::nullopt}, "Similar: kick_01"},
        {SimilarAudioSource{QStringLiteral("kick_01"), std::nullopt, 70.0}, "Similar: kick_01"},
        {std::nullopt, "Similar Audio"},
        {SimilarAudioSource{QStringLiteral("pad"), -3.0, nan}, "Similar: pad 00:00.00-00:00.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioSearchPillView::label(c.source), QString::fromUtf8(c.label));
        EXPECT_EQ(AudioSearchPillView(c.source, {}).labelText(), QString::fromUtf8(c.label));
    }
}

TEST(QueryPills, CategoryTokensShowTheirNameAndSubCategoryTokensTheirCatID) {
    const UCSToken category = token(QStringLiteral("DOORS"), std::nullopt, QStringLiteral("DOOR"));
    const UCSToken sub = token(QStringLiteral("DOORS"), QStringLiteral("WOOD"), QStringLiteral("DOORWood"));
    // With no category name to show, the label falls back to the catID.
    const UCSToken nameless = token(QString(), std::nullopt, QStringLiteral("DOOR"));
    EXPECT_EQ(UCSTokenView(category, {}).labelText(), QStringLiteral("DOORS"));
    EXPECT_EQ(UCSTokenView(sub, {}).labelText(), QStringLiteral("DOORWood"));
    EXPECT_EQ(UCSTokenView(nameless, {}).labelText(), QStringLiteral("DOOR"));
    EXPECT_EQ(TargetPillView(SearchTarget::semantic, {}).labelText(), QStringLiteral("Semantic Search"));
}

TEST(QueryPills, TheWholePillIsTheClickTarget) {
    int clicks = 0;
    const auto count = [&clicks] { ++clicks; };
    std::vector<std::unique_ptr<QueryPillView>> pills;
    pills.push_back(std::make_unique<TargetPillView>(SearchTarget::music, count));
    pills.push_back(std::make_unique<UCSTokenView>(token(QStringLiteral("DOORS"), std::nullopt, QStringLiteral("DOOR")), count));
    pills.push_back(std::make_unique<AudioSearchPillView>(std::nullopt, count));
    pills.push_back(std::make_unique<TagChipView>(AudioTag{1, QStringLiteral("Loud"), QStringLiteral("#FF0000")}, count));
    for (auto& pill : pills) {
        // The click points below are worked out from the width and height, so the pill needs its
        // real size first.
        pill->resize(pill->sizeHint());
        pill->show();
        // All the pills share one counter, so each is measured from where the last one left it: 3
        // clicks per pill, 12 after the fourth.
        const int before = clicks;
        const int h = pill->height() / 2;
        // The points are 3 pixels in from either end and the middle. In a pill 60 wide the last
        // column is 59, so x = 56 mirrors x = 3.
        for (QPoint p : {QPoint(3, h), QPoint(pill->width() / 2, h), QPoint(pill->width() - 4, h)})
            QTest::mouseClick(pill.get(), Qt::LeftButton, {}, p);
        EXPECT_EQ(clicks, before + 3) << pill->labelText().toStdString();
        EXPECT_EQ(pill->cursor().shape(), Qt::PointingHandCursor);
        // A press inside released outside is no click.
        QTest::mousePress(pill.get(), Qt::LeftButton, {}, QPoint(3, h));
        QTest::mouseRelease(pill.get(), Qt::LeftButton, {}, QPoint(pill->width() + 20, h));
        EXPECT_EQ(clicks, before + 3);
    }
}

// The horizontal extent of everything painted (alpha > 0).
int paintedWidth(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Only DrawChildren is passed, without DrawWindowBackground: a filled background would count
    // as painted and make the result the widget's full width.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    // These start values give way to the first painted pixel. If nothing is painted the result is
    // negative: for a width of 50, -1 - 50 + 1 = -50.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) left = std::min(left, x), right = std::max(right, x);
    return right - left + 1;
}

TEST(QueryPills, NinetyPercentIsAPaintScaleThatKeepsTheLayoutSize) {
    UCSTokenView pill(token(QStringLiteral("AMBIENCE"), std::nullopt, QStringLiteral("AMB")), {});
    // This attribute also turns off the system background, which would otherwise hide the pill's
    // own extent from paintedWidth().
    pill.setAttribute(Qt::WA_TranslucentBackground);
    pill.resize(pill.sizeHint());
    const QSize full = pill.sizeHint();
    const int fullWidth = paintedWidth(pill);
    pill.setPaintScale(0.9);
    // The hint must stay the same, so that scaling a pill does not move its neighbours in a
    // layout.
    EXPECT_EQ(pill.sizeHint(), full);
    const int scaledWidth = paintedWidth(pill);
    // Painted widths are whole pixels, so the ratio is rarely exact. With a full width of 80, 72
    // gives 0.9 and 74 gives 0.925, which pass; 75 gives 0.9375 and fails.
    EXPECT_NEAR(double(scaledWidth) / fullWidth, 0.9, 0.03);
}

} // namespace
} // namespace vessa::test
