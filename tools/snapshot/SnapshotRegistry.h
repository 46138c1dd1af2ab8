// The named views of vessa_snapshot. A view file registers itself with
//   VESSA_SNAPSHOT_VIEW(my_name, "my-name") { return new SomeWidget(...); }
// and the tool finds it by its name.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <map>

namespace vessa::snapshot {

using Factory = std::function<QWidget*()>;

inline std::map<QString, Factory>& registry() {
    static std::map<QString, Factory> views;
    return views;
}

// What a view's picture waits for after the view is on screen, when it depends on work that ends
// later (a search, loads on workers): the tool turns the event loop until it holds, instead of
// pausing for a fixed time, so two runs give the same picture. A view sets it in its factory.
inline std::function<bool()>& readyWhen() {
    static std::function<bool()> ready;
    return ready;
}

// The temporary folder of a view's world. Most worlds are kept to the tool's end, since their
// services must outlive every widget, so the folder goes when the application object does rather
// than with its world; otherwise every picture would leave a library behind in the temp folder.
class ToolHome : public QTemporaryDir {
public:
    ToolHome() {
        static QStringList* homes = nullptr;
        if (!homes) {
            homes = new QStringList;
            qAddPostRoutine([] {
                for (const QString& home : *homes) QDir(home).removeRecursively();
            });
        }
        if (isValid()) homes->append(path());
    }
};

struct Registration {
    Registration(const char* name, Factory factory) { registry().emplace(QString::fromUtf8(name), std::move(factory)); }
};

} // namespace vessa::snapshot

#define VESSA_SNAPSHOT_VIEW(id, name)                                                             \
    static QWidget* vessaSnapshot_##id();                                                         \
    static const ::vessa::snapshot::Registration vessaSnapshotRegistration_##id(name, &vessaSnapshot_##id); \
    static QWidget* vessaSnapshot_##id()
