// The launch gate: which child it shows for what is stored, that it makes the main view only when
// it shows it, and how the welcome flow's write moves it on.
#include "App/LaunchGateView.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "tests/App/AppTestSupport.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vessa::LaunchGateView;
using vessa::Settings;

namespace {

class LaunchGate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fresh(QStringLiteral("home"));
    }
    // A new settings store and clip folder under `name`.
    void fresh(const QString& name) {
        base = dir.filePath(name);
        settings = std::make_unique<Settings>(base + "/settings.json");
        ASSERT_TRUE(QDir().mkpath(base + "/clips"));
    }

    QByteArray clipBookmark() { return *vessa::makeBookmark(base + "/clips"); }
    void store(const QString& key, const QVariant& value) { ASSERT_TRUE(settings->setValue(key, value)); }

    // The gate with children that count how often they are made.
    std::unique_ptr<LaunchGateView> makeGate() {
        LaunchGateView::Children children;
        children.welcome = [this](LaunchGateView& gate) {
            ++welcomeMade;
            auto* w = new QLabel(QStringLiteral("welcome"));
            w->setFixedSize(800, 600);
            return w;
        };
        children.content = [this](LaunchGateView& gate) {
            ++contentMade;
            return new QLabel(QStringLiteral("content"));
        };
        auto gate = std::make_unique<LaunchGateView>(*settings, children);
        gate->resize(1200, 800);
        return gate;
    }

    QTemporaryDir dir;
    QString base;
    std::unique_ptr<Settings> settings;
    int welcomeMade = 0;
    int contentMade = 0;
};

} // namespace

TEST_F(LaunchGate, DecidesOnStoredValuesOnly) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool welcome;
    };
    const QString seen = vessa::SettingsKeys::hasSeenWelcome.name, bookmark = vessa::SettingsKeys::customClipDirectoryBookmark.name;
    const Case cases[] = {
        {"nothing stored", [] {}, true},
        {"flag but no bookmark", [&] { store(seen, true); }, true},
        {"bookmark but no flag", [&] { store(bookmark, clipBookmark()); }, true},
        {"flag false", [&] { store(seen, false); store(bookmark, clipBookmark()); }, true},
        {"flag as text", [&] { store(seen, QStringLiteral("true")); store(bookmark, clipBookmark()); }, true},
        {"flag as number", [&] { store(seen, 1); store(bookmark, clipBookmark()); }, true},
        {"flag only as a registered default",
         [&] {
             settings->registerDefaults({{seen, true}});
             store(bookmark, clipBookmark());
         },
         true},
        {"bookmark as a path", [&] { store(seen, true); store(bookmark, base + "/clips"); }, true},
        {"garbage bookmark", [&] { store(seen, true); store(bookmark, QByteArray("\x00\x01junk", 6)); }, true},
        {"foreign bookmark",
         [&] { store(seen, true); store(bookmark, QByteArray("book\x00\x00\x00\x00mark", 12) + QByteArray(64, 'x')); }, true},
        {"folder deleted",
         [&] {
             store(seen, true);
             store(bookmark, clipBookmark());
             ASSERT_TRUE(QDir(base + "/clips").removeRecursively());
         },
         true},
        {"stale bookmark (folder renamed)",
         [&] {
             store(seen, true);
             store(bookmark, clipBookmark());
             ASSERT_TRUE(QDir(base).rename("clips", "renamed clips"));
         },
         false},
        {"flag and a fresh bookmark", [&] { store(seen, true); store(bookmark, clipBookmark()); }, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(QString::number(index++));
        welcomeMade = contentMade = 0;
        c.arrange();
        const QVariant storedBookmark = settings->persistentValue(bookmark);
        EXPECT_EQ(LaunchGateView::shouldShowWelcome(*settings), c.welcome);

        auto gate = makeGate();
        gate->show();
        EXPECT_EQ(gate->showsWelcome(), c.welcome);
        EXPECT_EQ(welcomeMade, c.welcome ? 1 : 0);
        EXPECT_EQ(contentMade, c.welcome ? 0 : 1);
        EXPECT_EQ(gate->currentWidget() == gate->contentView(), !c.welcome);
        // Deciding never rewrites what it read (a stale bookmark stays as it was stored).
        EXPECT_EQ(settings->persistentValue(bookmark), storedBookmark);

        // Re-deciding on the same values changes nothing and makes no second child.
        gate->refreshLaunchState();
        EXPECT_EQ(welcomeMade + contentMade, 1);
    }
}

TEST_F(LaunchGate, MakesTheMainViewOnlyWhenItShowsIt) {
    store(vessa::SettingsKeys::hasSeenWelcome.name, true);
    store(vessa::SettingsKeys::customClipDirectoryBookmark.name, clipBookmark());
    auto gate = makeGate();
    QCoreApplication::processEvents();
    EXPECT_EQ(contentMade, 0); // constructed but not on screen
    EXPECT_EQ(gate->contentView(), nullptr);
    gate->show();
    EXPECT_EQ(contentMade, 1);
    EXPECT_EQ(welcomeMade, 0);
    // Hidden and shown again (a minimised window): the same main view.
    QWidget* content = gate->contentView();
    gate->hide();
    gate->show();
    EXPECT_EQ(gate->contentView(), content);
    EXPECT_EQ(contentMade, 1);
}

TEST_F(LaunchGate, TheWelcomeFlowsWriteMovesOnOnlyWithAClipFolder) {
    auto gate = makeGate();
    gate->show();
    ASSERT_TRUE(gate->showsWelcome());
    QPointer<QWidget> welcome = gate->welcomeView();
    ASSERT_TRUE(welcome);
    // Centred at its own fixed size.
    EXPECT_EQ(welcome->size(), QSize(800, 600));
    EXPECT_TRUE(vessa::test::waitFor(
        [&] { return welcome->mapTo(gate.get(), welcome->rect().center()) == gate->rect().center(); }));
    EXPECT_FALSE(gate->hasSeenWelcome());

    // "Get Started" without a clip folder: stored, but the flow stays (the same one, not a new one).
    gate->setHasSeenWelcome(true);
    EXPECT_TRUE(gate->hasSeenWelcome());
    EXPECT_EQ(settings->persistentValue(vessa::SettingsKeys::hasSeenWelcome.name), QVariant(true));
    EXPECT_TRUE(gate->showsWelcome());
    EXPECT_EQ(gate->welcomeView(), welcome.data());
    EXPECT_EQ(welcomeMade, 1);
    EXPECT_EQ(contentMade, 0);

    // With the clip folder chosen, the same write replaces the flow with the main view.
    store(vessa::SettingsKeys::customClipDirectoryBookmark.name, clipBookmark());
    gate->setHasSeenWelcome(true);
    EXPECT_FALSE(gate->showsWelcome());
    EXPECT_EQ(contentMade, 1);
    EXPECT_EQ(gate->currentWidget(), gate->contentView());
    EXPECT_TRUE(vessa::test::waitFor([&] { return welcome.isNull(); })); // let go once its click is done

    // Nothing moves it back while the window exists, whatever is stored afterwards.
    ASSERT_TRUE(settings->remove(vessa::SettingsKeys::hasSeenWelcome.name));
    gate->refreshLaunchState();
    gate->hide();
    gate->show();
    EXPECT_FALSE(gate->showsWelcome());
    EXPECT_EQ(welcomeMade, 1);
    EXPECT_EQ(contentMade, 1);
}
