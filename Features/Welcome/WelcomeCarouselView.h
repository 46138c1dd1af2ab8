// The welcome flow, the main window's content until the user has finished it once: the import
// of the store edition's library (only where one can be found), then three tutorial pages, moved through with "Previous" and
// "Next". The last page holds the clip folder row, and "Get Started" ends the flow only while a
// usable clip folder is stored; otherwise it opens the reminder. The carousel keeps its page,
// the reminder and the import state for its own life only; it stores nothing but the binding.
#pragma once

#include "Features/Settings/ClipDirectorySetting.h"
#include "Features/Welcome/LegacyMigrationState.h"
#include "Features/Welcome/TutorialPage.h"
#include "Services/Database/LegacyDatabaseMigration.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QParallelAnimationGroup;
class QPushButton;

namespace vessa {

class LegacyMigrationPage;
class PageView;
class Settings;
class WelcomeClipFolderReminder;
class WelcomePageDots;

// Read and written by the launch gate: its set stores "hasSeenWelcome" and decides again.
struct WelcomeBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// What the carousel works on. The defaults are the real ones; tests pass their own.
struct WelcomeEnvironment {
    Settings* settings = nullptr; // Settings::shared() when unset
    // Where the import looks for the store edition (its home) and puts what it finds; its
    // settings are `settings` when unset.
    LegacyMigrationEnvironment migration;
    // How the clip folder row asks for a folder; its folder dialog when unset.
    ClipDirectorySetting::FolderChooser clipFolderChooser;
    // What "Read Full Tutorial" does with the tutorials address; the default browser when unset.
    std::function<void(const QUrl&)> openUrl;
    // The product web site; the build's when empty.
    QString siteBase;
    // Whether the flow opens with the import page; unset: only when the store edition's library
    // folder or its preferences exist under migration.home (on Linux, next to never).
    std::optional<bool> offersImport;
};

class WelcomeCarouselView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kTransitionMs = 300;

    explicit WelcomeCarouselView(WelcomeBinding hasSeenWelcome, QWidget* parent = nullptr);
    WelcomeCarouselView(WelcomeBinding hasSeenWelcome, WelcomeEnvironment environment, QWidget* parent = nullptr);
    ~WelcomeCarouselView() override;

    // The chooser of every clip folder row made from now on (the end-to-end test picks its folder
    // through it, on a carousel the gate made).
    void setClipFolderChooser(ClipDirectorySetting::FolderChooser chooser);

    // The page index k: 0 is the import, 1 to 3 the tutorial pages. Without the import page the
    // flow starts at 1.
    int pageIndex() const;
    int pageCount() const { return int(tutorialPages_.size()) + (offersImport_ ? 1 : 0); }
    bool offersImport() const { return offersImport_; }
    // Whether a store edition's library or preferences exist under `home`.
    static bool storeEditionFound(const QString& home);
    bool isOnLastPage() const;
    // Whether a usable clip folder is stored: the bookmark resolves (a stale one counts); the
    // stored path alone does not.
    bool hasSelectedClipDirectory() const;
    bool isClipFolderReminderShown() const { return showClipFolderReminder_; }
    const LegacyMigrationState& migrationState() const { return migrationState_; }
    const QList<TutorialPage>& tutorialPages() const { return tutorialPages_; }

    void goToPreviousPage();
    void goToNextPage();
    void getStarted();

    // The fixed 800 × 600 panel, centred in whatever space the carousel has.
    QWidget* panel() const { return panel_; }
    // The page on screen (the one arriving while a transition runs).
    QWidget* currentPageWidget() const { return pageWidget_; }
    LegacyMigrationPage* migrationPage() const;
    PageView* tutorialPageView() const;
    WelcomePageDots* dots() const { return dots_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* tutorialLink() const { return tutorialLink_; }
    QPushButton* getStartedButton() const { return getStarted_; }
    // Present on the last page only.
    ClipDirectorySetting* clipDirectoryRow() const { return clipRow_; }
    WelcomeClipFolderReminder* reminder() const { return reminder_; }
    // True while pages slide; the logical page has already changed.
    bool isTransitionRunning() const;
    // Ends a running slide at once, as if its time had passed.
    void finishTransition();

signals:
    void pageIndexChanged(int index);
    void migrationStateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void setCurrentPage(int value);
    void showPage(int oldIndex);
    QWidget* makePage(int index);
    void layoutPages();
    void updateControls();
    void updateClipRow();
    void evaluateReminder();
    void setShowClipFolderReminder(bool show);
    void migrateLegacyData();
    void setMigrationState(LegacyMigrationState state);
    bool eventFilter(QObject* watched, QEvent* event) override;

    WelcomeBinding hasSeenWelcome_;
    WelcomeEnvironment env_;
    Settings& settings_;
    int firstPage() const { return offersImport_ || tutorialPages_.isEmpty() ? 0 : 1; }

    bool offersImport_ = true;
    int currentPage_ = 0;
    bool showClipFolderReminder_ = false;
    LegacyMigrationState migrationState_;
    QList<TutorialPage> tutorialPages_;

    QWidget* panel_ = nullptr;
    QWidget* card_ = nullptr;
    QPointer<QWidget> pageWidget_;
    QPointer<QWidget> leavingPage_;
    QParallelAnimationGroup* transition_ = nullptr;
    QWidget* clipArea_ = nullptr;
    ClipDirectorySetting* clipRow_ = nullptr;
    WelcomePageDots* dots_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* tutorialLink_ = nullptr;
    QPushButton* getStarted_ = nullptr;
    WelcomeClipFolderReminder* reminder_ = nullptr;
};

} // namespace vessa
