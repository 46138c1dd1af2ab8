// The hub's two observable state objects: IndexingProgressState (progress of the current library
// job and of the vector run, shown by the sidebar) and FilenameSearchMigrationState (progress of
// the file-name index rebuild). Plain properties with change signals, set on the GUI thread only.
#pragma once

#include <optional>

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace vessa {

// Declares a property `name` with its getter, setter (emitting `nameChanged` only on a change)
// and signal. Every field of the state objects is one of these.
#define VESSA_STATE_PROPERTY(Type, name, Setter)                                                   \
public:                                                                                            \
    const Type& name() const { return name##_; }                                                   \
    void Setter(const Type& value) {                                                               \
        if (name##_ == value) return;                                                              \
        name##_ = value;                                                                           \
        emit name##Changed();                                                                      \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    Type name##_{};

class IndexingProgressState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentTaskName READ currentTaskName WRITE setCurrentTaskName NOTIFY currentTaskNameChanged)
    Q_PROPERTY(int indexedFileCount READ indexedFileCount WRITE setIndexedFileCount NOTIFY indexedFileCountChanged)
    Q_PROPERTY(int totalFileCount READ totalFileCount WRITE setTotalFileCount NOTIFY totalFileCountChanged)
    Q_PROPERTY(QStringList pendingFolders READ pendingFolders WRITE setPendingFolders NOTIFY pendingFoldersChanged)
    // Whole minutes, or an invalid QVariant for none.
    Q_PROPERTY(QVariant estimatedAIIndexingMinutesValue READ estimatedAIIndexingMinutesValue NOTIFY estimatedAIIndexingMinutesChanged)
    Q_PROPERTY(bool isVectorIndexingActive READ isVectorIndexingActive WRITE setIsVectorIndexingActive NOTIFY isVectorIndexingActiveChanged)
    Q_PROPERTY(bool isVectorIndexingPaused READ isVectorIndexingPaused WRITE setIsVectorIndexingPaused NOTIFY isVectorIndexingPausedChanged)
    // Why files wait for vectors although no run is going (the sound model is missing); empty
    // when nothing holds them back. The sidebar keeps its row to say it.
    Q_PROPERTY(QString vectorIndexingBlocker READ vectorIndexingBlocker WRITE setVectorIndexingBlocker NOTIFY vectorIndexingBlockerChanged)

    VESSA_STATE_PROPERTY(QString, currentTaskName, setCurrentTaskName)
    VESSA_STATE_PROPERTY(int, indexedFileCount, setIndexedFileCount)
    VESSA_STATE_PROPERTY(int, totalFileCount, setTotalFileCount)
    VESSA_STATE_PROPERTY(QStringList, pendingFolders, setPendingFolders)
    VESSA_STATE_PROPERTY(std::optional<int>, estimatedAIIndexingMinutes, setEstimatedAIIndexingMinutes)
    VESSA_STATE_PROPERTY(bool, isVectorIndexingActive, setIsVectorIndexingActive)
    VESSA_STATE_PROPERTY(bool, isVectorIndexingPaused, setIsVectorIndexingPaused)
    VESSA_STATE_PROPERTY(QString, vectorIndexingBlocker, setVectorIndexingBlocker)

public:
    explicit IndexingProgressState(QObject* parent = nullptr) : QObject(parent) {}
    QVariant estimatedAIIndexingMinutesValue() const {
        return estimatedAIIndexingMinutes_ ? QVariant(*estimatedAIIndexingMinutes_) : QVariant();
    }

signals:
    void currentTaskNameChanged();
    void indexedFileCountChanged();
    void totalFileCountChanged();
    void pendingFoldersChanged();
    void estimatedAIIndexingMinutesChanged();
    void isVectorIndexingActiveChanged();
    void isVectorIndexingPausedChanged();
    void vectorIndexingBlockerChanged();
};

class FilenameSearchMigrationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(qint64 processedFileCount READ processedFileCount WRITE setProcessedFileCount NOTIFY processedFileCountChanged)
    Q_PROPERTY(qint64 totalFileCount READ totalFileCount WRITE setTotalFileCount NOTIFY totalFileCountChanged)

    VESSA_STATE_PROPERTY(bool, isRunning, setIsRunning)
    VESSA_STATE_PROPERTY(qint64, processedFileCount, setProcessedFileCount)
    VESSA_STATE_PROPERTY(qint64, totalFileCount, setTotalFileCount)

public:
    explicit FilenameSearchMigrationState(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void isRunningChanged();
    void processedFileCountChanged();
    void totalFileCountChanged();
};

} // namespace vessa
