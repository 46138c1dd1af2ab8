// The named views of vessa_snapshot. A view file registers itself with
//   VESSA_SNAPSHOT_VIEW(my_name, "my-name") { return new SomeWidget(...); }
// and the tool finds it by its name.
#pragma once

#include <QString>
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

struct Registration {
    Registration(const char* name, Factory factory) { registry().emplace(QString::fromUtf8(name), std::move(factory)); }
};

} // namespace vessa::snapshot

#define VESSA_SNAPSHOT_VIEW(id, name)                                                             \
    static QWidget* vessaSnapshot_##id();                                                         \
    static const ::vessa::snapshot::Registration vessaSnapshotRegistration_##id(name, &vessaSnapshot_##id); \
    static QWidget* vessaSnapshot_##id()
