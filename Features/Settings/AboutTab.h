// The About tab (also the About window): icon, name, version and build, the help links of the
// product web site and the update check. Version, build and site come from the build.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace vessa {

class AboutTab : public QWidget {
    Q_OBJECT
public:
    struct BuildInfo {
        QString version;
        QString build;
        QString siteBase;
        QString supportEmail;
        static BuildInfo current();
    };

    AboutTab(BuildInfo info, std::function<void()> checkForUpdates, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    // The titles of the rows shown, in order.
    QStringList rowTitles() const;

private:
    QLabel* version_;
    QStringList rows_;
};

} // namespace vessa
