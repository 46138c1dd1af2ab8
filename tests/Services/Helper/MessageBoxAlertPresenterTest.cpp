// The message-box presenter on real widgets: what its buttons show.
#include "Services/Helper/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vessa;

namespace {

// Collects the open box's button texts, then clicks the button titled `click`.
void answerWhenOpen(QStringList& shown, const QString& click) {
    QTimer::singleShot(10, [&shown, click] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return answerWhenOpen(shown, click);
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            shown << button->text();
            if (QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == click) chosen = button;
        }
        if (chosen) chosen->click();
        else box->reject();
    });
}

} // namespace

TEST(MessageBoxAlertPresenter, AnAmpersandInAButtonTitleIsShownAndNeverAMnemonic) {
    MessageBoxAlertPresenter presenter;
    QStringList shown;
    answerWhenOpen(shown, QStringLiteral("Restore & Quit"));
    const int chosen = presenter.confirm({QStringLiteral("Restore From Backup?"), QStringLiteral("The current database will be replaced."),
                                          AlertStyle::warning,
                                          {{QStringLiteral("Cancel"), AlertButtonRole::reject},
                                           {QStringLiteral("Restore & Quit"), AlertButtonRole::destructive}}});
    EXPECT_EQ(chosen, 1);
    ASSERT_EQ(shown.size(), 2);
    for (const QString& text : shown) {
        // A lone "&" would underline the next character ("Restore _Quit") and bind Alt+Space.
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Restore && Quit")));
}
