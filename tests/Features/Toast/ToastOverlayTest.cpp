// The toast layer over a host widget, driven by its own toast manager: it shows the message in a
// capsule at the bottom, animates in and out, stays above panes added later and lets clicks through.
#include "Features/Toast/ToastOverlay.h"
#include "Services/Helper/ToastManager.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using vessa::ToastManager;

namespace {

class ToastOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(600, 400);
        auto* layout = new QVBoxLayout(&host);
        button = new QPushButton(QStringLiteral("pane"), &host);
        button->setMinimumHeight(380);
        layout->addWidget(button);
        overlay = new vessa::ToastOverlay(&host, &toasts);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    bool waitFor(std::function<bool()> condition) { return QTest::qWaitFor(condition, 30000); }
    QImage grab() {
        QImage image(host.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        host.render(&image);
        return image;
    }

    QWidget host;
    QPushButton* button = nullptr;
    ToastManager toasts;
    vessa::ToastOverlay* overlay = nullptr;
};

} // namespace

TEST_F(ToastOverlay, ShowsTheMessageAtTheBottomAndHidesAfterItsTime) {
    EXPECT_FALSE(overlay->isToastVisible());
    toasts.show(QStringLiteral("Pasted into Editor"), 3.0);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->animation()->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(waitFor([&] { return overlay->animation()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_DOUBLE_EQ(overlay->progress(), 1.0);
    EXPECT_EQ(overlay->message(), QStringLiteral("Pasted into Editor"));
    EXPECT_EQ(overlay->geometry(), host.rect());

    const QRect capsule = overlay->capsuleRect();
    EXPECT_EQ(capsule.bottom() + 1, host.height() - vessa::ToastOverlay::kBottomSpace);
    EXPECT_NEAR(capsule.center().x(), host.width() / 2, 1);
    // The capsule is painted in the accent colour.
    const QColor accent = overlay->palette().color(QPalette::Highlight);
    const QColor painted = grab().pixelColor(capsule.left() + 6, capsule.center().y());
    EXPECT_NEAR(painted.red(), accent.red(), 8);
    EXPECT_NEAR(painted.blue(), accent.blue(), 8);

    // The manager's time runs out (fired here instead of waited for): the toast leaves.
    toasts.hideTimer().stop();
    QMetaObject::invokeMethod(&toasts.hideTimer(), "timeout");
    ASSERT_TRUE(waitFor([&] { return !overlay->isVisible(); }));
    EXPECT_DOUBLE_EQ(overlay->progress(), 0.0);
    EXPECT_NE(grab().pixelColor(capsule.left() + 6, capsule.center().y()), painted);
}

TEST_F(ToastOverlay, StaysOnTopOfLaterPanesAndLetsClicksThrough) {
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* later = new QWidget(&host);
    later->setGeometry(host.rect());
    later->show();
    toasts.show(QStringLiteral("Backup completed"), 3.0);
    QCoreApplication::processEvents();
    // The overlay is the last (topmost) child.
    EXPECT_EQ(host.children().last(), overlay);
    int clicks = 0;
    later->hide();
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ToastOverlay, ASecondToastReplacesTheTextWhileShown) {
    toasts.show(QStringLiteral("First"), 3.0);
    ASSERT_TRUE(waitFor([&] { return overlay->animation()->state() == QAbstractAnimation::Stopped; }));
    toasts.show(QStringLiteral("Second message"), 3.0);
    EXPECT_EQ(overlay->message(), QStringLiteral("Second message"));
    EXPECT_TRUE(overlay->isToastVisible());
    EXPECT_DOUBLE_EQ(overlay->progress(), 1.0) << "no new entrance for a text change";
    host.resize(800, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay->geometry(), host.rect());
}

// A message wider than the window is shown whole on more lines, not cut off with an ellipsis.
TEST_F(ToastOverlay, ALongMessageWrapsInsideTheWindowInsteadOfBeingCut) {
    const QString text = QStringLiteral(
        "Metadata written to 12 files. 3 skipped. 2 failed. Check the folder “Field Recordings / Weather / Thunder” "
        "for files that are read-only or were moved while the batch ran.");
    toasts.show(text, 3.0);
    ASSERT_TRUE(waitFor([&] { return overlay->animation()->state() == QAbstractAnimation::Stopped; }));
    const QRect capsule = overlay->capsuleRect();
    const QFontMetrics metrics(overlay->font());
    EXPECT_GE(capsule.left(), 0);
    EXPECT_LE(capsule.right(), host.width() - 1);
    EXPECT_GT(capsule.height(), metrics.height() + 2 * vessa::ToastOverlay::kPaddingY) << "more than one line";
    // Every word fits in the text area at the capsule's width.
    const QRect text_area = capsule.adjusted(vessa::ToastOverlay::kPaddingX, 0, -vessa::ToastOverlay::kPaddingX, 0);
    const QRect needed = metrics.boundingRect(QRect(0, 0, text_area.width(), 10000), vessa::ToastOverlay::kTextFlags, text);
    EXPECT_LE(needed.height() + 2 * vessa::ToastOverlay::kPaddingY, capsule.height());
    EXPECT_EQ(capsule.bottom() + 1, host.height() - vessa::ToastOverlay::kBottomSpace) << "still at the bottom";
    // A short one stays a one-line capsule.
    toasts.show(QStringLiteral("Copied"), 3.0);
    EXPECT_EQ(overlay->capsuleRect().height(), metrics.height() + 2 * vessa::ToastOverlay::kPaddingY);
}
