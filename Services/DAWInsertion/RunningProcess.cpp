/*
 * Compares canonical paths, so that symbolic links to a program still match it. find() collects
 * the numeric directory names below procRoot, sorts them and returns the first pid whose
 * executable or argv[0] resolves to the target.
 */
#include "Services/DAWInsertion/RunningProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace vessa::RunningProcess {

namespace {
// Also empty for a path that does not exist; find() rejects an empty target, so unreadable entries
// cannot match.
QString canonical(const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath(); }

QString argv0Path(const QString& procDir) {
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = cmdline.read(4096);
    // The arguments in cmdline are separated by NUL bytes.
    const QString argv0 = QString::fromLocal8Bit(bytes.left(bytes.indexOf('\0')));
    if (argv0.isEmpty()) return {};
    if (argv0.startsWith(u'/')) return canonical(argv0);
    // A relative path counts from the process's own directory: "bin/app" started in /opt/x becomes
    // /opt/x/bin/app.
    if (argv0.contains(u'/')) return canonical(QFileInfo(procDir + QStringLiteral("/cwd")).symLinkTarget() + u'/' + argv0);
    return canonical(QStandardPaths::findExecutable(argv0));
}
} // namespace

std::optional<qint64> find(const QString& programPath, qint64 excludedPid, const QString& procRoot) {
    const QString target = canonical(programPath);
    if (target.isEmpty()) return std::nullopt;
    std::vector<qint64> pids;
    for (const QString& name : QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && pid != excludedPid) pids.push_back(pid);
    }
    // Sorted as numbers, since as text "10" would come before "9".
    std::sort(pids.begin(), pids.end());
    for (qint64 pid : pids) {
        const QString dir = procRoot + u'/' + QString::number(pid);
        if (canonical(QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget()) == target) return pid;
        if (argv0Path(dir) == target) return pid;
    }
    return std::nullopt;
}

} // namespace vessa::RunningProcess
