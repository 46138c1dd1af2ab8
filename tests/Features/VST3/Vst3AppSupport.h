// Shared by the app-side VST 3 tests: a scratch folder with its own settings store, cache path and
// plug-in folder, fake scanner scripts written into it, and a wait for a scan's future.
#pragma once

#include "Extensions/Settings.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/VST3/VST3RenderEngine.h"

#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vst3app {

inline QString fixtures(const QString& sub) { return QStringLiteral(VST3_FIXTURES "/") + sub; }

// One effect line as Lumbra prints it.
inline QByteArray effectLine(const QString& name, const QString& bundle = QString(), const QString& classID = QString()) {
    const QString b = bundle.isEmpty() ? "/p/" + name + ".vst3" : bundle;
    const QString c = classID.isEmpty() ? QString(name.toUtf8().toHex().toUpper()).leftJustified(32, '0') : classID;
    return QStringLiteral("{\"event\":\"effect\",\"bundlePath\":\"%1\",\"classID\":\"%2\",\"name\":\"%3\",\"vendor\":"
                          "\"V\",\"subCategories\":\"Fx\"}\n")
        .arg(b, c, name)
        .toUtf8();
}
inline const QByteArray kDoneLine = "{\"event\":\"done\",\"found\":0}\n";

class Scratch {
public:
    Scratch() : settings(dir.filePath("settings.json")) { QDir().mkpath(pluginFolder()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString pluginFolder() const { return dir.filePath("plugins"); }
    QString cachePath() const { return dir.filePath("cache/vst3-scan-cache.json"); }

    // An executable shell script; every run appends a line to "runs" first.
    QString script(const QByteArray& body, const QString& name = "scanner.sh") const {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\necho run >> '" + path("runs").toUtf8() + "'\n" + body);
        out.close();
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
        return file;
    }
    // A script that prints these bytes exactly, then runs `after`.
    QString printing(const QByteArray& bytes, const QByteArray& after = "") const {
        QFile data(path("output.bin"));
        EXPECT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(bytes);
        data.close();
        return script("cat '" + path("output.bin").toUtf8() + "'\n" + after);
    }
    int runs() const {
        QFile file(path("runs"));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    vessa::VST3Manager::Options options(const QString& scanner) {
        vessa::VST3Manager::Options o;
        o.scannerPath = scanner;
        o.folders = {pluginFolder()};
        o.cachePath = cachePath();
        o.idleLimit = std::chrono::milliseconds(500);
        o.totalLimit = std::chrono::milliseconds(3000);
        o.pollInterval = std::chrono::milliseconds(250);
        o.settings = &settings;
        o.engine = &engine;
        return o;
    }

    QTemporaryDir dir;
    vessa::Settings settings;
    vessa::VST3RenderEngine engine;
};

inline bool finish(const QFuture<void>& future, int timeoutMs = 30000) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}

inline QStringList names(const QList<vessa::VST3Effect>& effects) {
    QStringList result;
    for (const auto& e : effects) result << e.name;
    return result;
}

} // namespace vst3app
