// The alert box is wide enough for its title: a window manager cuts a title that does not fit in
// the title bar, and a short message would otherwise make a box narrower than its title.
#include "Services/Helper/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace vessa::test {

TEST(AlertBox, TheBoxIsAsWideAsItsTitleNeeds) {
    const QString shortTitle = QStringLiteral("Remove?");
    const QString longTitle = QStringLiteral("The Backup Folder Could Not Be Reached While Writing the Nightly Copy");
    int previous = 0;
    for (const QString& title : {shortTitle, longTitle}) {
        const auto box = MessageBoxAlertPresenter::makeBox(AlertStyle::warning, title, QStringLiteral("OK."));
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setWindowModality(Qt::NonModal);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        QCoreApplication::processEvents();
        EXPECT_GE(box->width(), MessageBoxAlertPresenter::titleWidth(title)) << title.toStdString();
        EXPECT_EQ(box->windowTitle(), title);
        EXPECT_GT(box->width(), previous) << "a longer title, a wider box";
        previous = box->width();
    }
}

} // namespace vessa::test
