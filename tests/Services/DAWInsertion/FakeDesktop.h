// A desktop for the insertion tests: scripted answers, recorded calls.
#pragma once

#include "Services/DAWInsertion/DesktopPlatform.h"

#include <QStringList>

#include <functional>

namespace vessa::test {

// Set the answers before the insertion runs and read the recorded calls afterwards. By default
// everything succeeds: the editor runs as 4242, and once activated it is also the process in
// front.
struct FakeDesktop : DesktopPlatform {
    bool synthesize = true;
    bool clipboardWorks = true;
    std::optional<qint64> editorPid = 4242;
    bool activation = true;
    // Unset: the activated editor is in front.
    std::function<std::optional<qint64>()> frontmost;
    PasteResult pasteResult = PasteResult::sent;

    QList<QList<QUrl>> clipboards;
    QStringList askedPrograms;
    std::optional<qint64> activatedPid;
    QList<qint64> pastes;

    bool canSynthesizeInput() override { return synthesize; }
    bool writeFileURLsToClipboard(const QList<QUrl>& urls) override {
        // Recorded even when the write is set to fail, so a test can still see what was offered.
        clipboards << urls;
        return clipboardWorks;
    }
    std::optional<qint64> runningProcess(const QString& programPath) override {
        askedPrograms << programPath;
        return editorPid;
    }
    bool activate(qint64 pid) override {
        // A refused activation records nothing, so without a frontmost function frontmostProcess
        // does not report the refused editor as in front.
        if (activation) activatedPid = pid;
        return activation;
    }
    std::optional<qint64> frontmostProcess() override { return frontmost ? frontmost() : activatedPid; }
    PasteResult paste(qint64 pid) override {
        pastes << pid;
        return pasteResult;
    }
};

} // namespace vessa::test
