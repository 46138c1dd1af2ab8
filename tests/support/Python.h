// The Python interpreter that `python3` on the PATH runs, for tests that make their inputs with a
// Python script (plistlib, the resource generators).
#pragma once

#include <QProcess>
#include <QString>

namespace vessa::test {

// Asked once per process: `python3` may be a version manager's shim that takes longer to pick the
// interpreter than the script takes to run. Falls back to plain python3 when the question fails.
inline const QString& python3() {
    static const QString interpreter = [] {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import sys; print(sys.executable)")});
        if (!python.waitForFinished(30'000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
            return QStringLiteral("python3");
        const QString path = QString::fromLocal8Bit(python.readAllStandardOutput()).trimmed();
        return path.isEmpty() ? QStringLiteral("python3") : path;
    }();
    return interpreter;
}

} // namespace vessa::test
