// WaveformView: the preview pane. It shows the one focused search result as channel lanes
// (waveform or spectrogram) with its matched passages, the playhead and the selected range, or a
// placeholder; under it sits the transport bar. The shell builds it with the search model and
// feeds it the focused row and the number of selected rows; each change of that pair loads the
// file again (decode on a worker, then peaks and spectrogram in parallel, applied only while
// still current). Split by concern: ...Load, ...Selection, ...RegionMenu, ...DragPreview,
// ...SimilarAudio, ...Bounce. GUI thread only.
#pragma once

#include "Extensions/VessaError.h"
#include "Features/Waveform/AudioDisplayMode.h"
#include "Features/Waveform/RangeMath.h"
#include "Features/Waveform/WaveformEffectMenu.h"
#include "Services/Preprocess/RawAudioBufferData.h"
#include "Services/Search/SearchResultFile.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QMenu;
class QStackedWidget;

namespace vessa {

class AudioEmbedder;
class AudioExportManager;
class AudioPlayerManager;
class AudioWorkspaceLayout;
class DAWInsertionContext;
class FileDragSource;
class FolderTreeSource;
class GlapAudioProcessor;
class InsertionHooks;
class LibraryManager;
class PlayheadCursorView;
class SearchViewModel;
class Settings;
class SliceNameDialog;
class WaveformTransportBar;
class WaveformZoomModel;
class ZoomSlider;

// Everything the pane reaches outside itself. Null members and empty functions take the
// process's shared objects (see WaveformView.cpp); tests pass their own.
struct WaveformViewServices {
    AudioPlayerManager* player = nullptr;
    Settings* settings = nullptr;
    FolderTreeSource* folders = nullptr;      // the sidebar's folder model
    LibraryManager* library = nullptr;
    AudioExportManager* exporter = nullptr;
    DAWInsertionContext* insertion = nullptr;
    InsertionHooks* insertionHooks = nullptr;
    PaneEffectServices effects;
    // AudioLoader::loadRawBuffer; runs on a worker.
    std::function<Result<RawAudioBufferData>(const QString& path)> decode;
    // Whether a row's root bookmark still gives a folder (resolveRegularURL).
    std::function<bool(const QByteArray& bookmark)> rootResolves;
    // The library's re-read of a file whose duration changed (fire and forget).
    std::function<void(int64_t id, const QString& path, double staleDuration, double actualDuration)>
        refreshAfterExternalModification;
    // The sound model's audio tower and a fresh log-mel front end per search (may throw
    // VessaException); both used on a worker.
    std::shared_ptr<AudioEmbedder> embedder;
    std::function<std::unique_ptr<GlapAudioProcessor>()> makePreprocessor;
    // Opens the settings window (AppWindows::open("settings")).
    std::function<void()> openSettings;
    // Loads the cached plug-in list when the pane first shows (VST3Manager::loadCachedEffects).
    std::function<void()> loadCachedEffects;
};

class WaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeakTargetSamples = 500;
    static constexpr double kDurationTolerance = 0.05;
    static constexpr int kLaneSpacing = 2;
    static constexpr double kSelectionDragThreshold = 5;
    static constexpr double kEdgeDragThreshold = 2;
    static constexpr double kHandleWidth = 12;

    enum class Area { multipleSelected, loading, noAudio, offline, workspace };

    explicit WaveformView(SearchViewModel* searchViewModel, WaveformViewServices services = {},
                          QWidget* parent = nullptr);
    ~WaveformView() override;

    // --- inputs (the shell) ---
    void setFile(std::optional<SearchResultFile> file);
    void setSelectedFileCount(int count);
    const std::optional<SearchResultFile>& file() const { return file_; }
    int selectedFileCount() const { return selectedFileCount_; }
    // "<id or -1>-<count>": a change of it starts a load.
    QString loadKey() const;

    // --- state ---
    bool canPreviewFile() const { return selectedFileCount_ == 1 && file_.has_value() && !fileOffline_; }
    // The one selected file lies in a folder that cannot be reached (its drive unplugged).
    bool isFileOffline() const { return fileOffline_; }
    bool isLoading() const { return isLoading_; }
    const std::vector<std::vector<float>>& peaks() const { return peaks_; }
    const std::vector<QImage>& spectrogramImages() const { return spectrogramImages_; }
    const std::optional<RawAudioBufferData>& rawAudioBuffer() const { return rawAudioBuffer_; }
    // The decoded duration, else the row's, else 0.
    double displayedDuration() const;
    int laneCount() const;
    AudioDisplayMode displayMode() const { return displayMode_; }
    void setDisplayMode(AudioDisplayMode mode);
    Area area() const;
    // The shown placeholder's title; empty when the lanes or the spinner show.
    QString placeholderTitle() const;
    bool isZoomSliderVisible() const;

    // --- range ---
    // The transient range while dragging, else the player's committed range.
    std::optional<RangeMath::TimeRange> shownRange() const;
    const std::optional<RangeMath::TimeRange>& dragSelection() const { return dragSelection_; }
    bool isDragging() const { return isDragging_; }
    bool isAdjustingEdge() const { return isAdjustingEdge_; }
    bool isHoveringEdge() const { return isHoveringEdge_; }
    bool isDraggingSelectionOut() const { return isDraggingSelectionOut_; }

    // --- bounce request ---
    const QString& pendingSliceName() const { return pendingSliceName_; }
    const std::optional<RangeMath::TimeRange>& pendingSliceRange() const { return pendingSliceRange_; }
    const std::optional<int64_t>& pendingSliceTargetID() const { return pendingSliceTargetID_; }
    bool isTargetCollection() const { return isTargetCollection_; }
    SliceNameDialog* sliceNameDialog() const { return sliceNameDialog_; }

    // --- parts ---
    QWidget* contentWidget() const { return content_; }
    PlayheadCursorView* playhead() const { return playhead_; }
    AudioWorkspaceLayout* workspace() const { return workspace_; }
    WaveformTransportBar* transportBar() const { return transportBar_; }
    FileDragSource* dragSource() const { return dragSource_; }
    WaveformZoomModel* zoomModel() const { return zoomModel_; }

    // --- actions (the menus; public so the shell and tests reach them) ---
    // The region's context menu over [lo, hi]; the caller owns it.
    QMenu* makeRegionMenu(RangeMath::TimeRange range, QWidget* parent = nullptr);
    // A bounce target was picked: proposes the default name and opens the naming dialog.
    void chooseBounceTarget(RangeMath::TimeRange range, int64_t targetId, bool isCollection);
    // The naming dialog's buttons.
    void cancelSliceName();
    void exportSlice(const QString& name);
    // Range → query vectors of the search model; the future finishes when the search has written
    // its criteria (or ended without).
    QFuture<void> searchSimilarAudio(RangeMath::TimeRange range);
    // The drag-out's file: the range exported now, or an empty URL (no drag).
    QUrl dragOutFileUrl();
    // The drag-out's image for the shown range at the content's current size; null for none.
    QImage dragPreviewImage(RangeMath::TimeRange range, double selectedWidth, double fullWidth, double visualHeight) const;

    // Content gestures (the content widget forwards its mouse events here; positions in its
    // coordinates).
    void contentPressed(QPointF position, Qt::MouseButton button);
    void contentMoved(QPointF position, Qt::MouseButtons buttons);
    void contentReleased(QPointF position, Qt::MouseButton button);
    void contentLeft();
    // A wheel over the content: Ctrl zooms about the pointer, a plain wheel scrolls a zoomed body
    // sideways. False when the wheel is left to the widgets around (nothing to scroll).
    bool contentWheel(QPointF position, QPoint angleDelta, Qt::KeyboardModifiers modifiers);

    // Paints the content (the content widget's paintEvent).
    void paintContent(QPainter& painter, const QRect& exposed);
    // Paints the shown range's start, end and length labels, each on a small panel of the window
    // colour, over the playhead (the labels layer's paintEvent).
    void paintRangeLabels(QPainter& painter);
    // The labels of the shown range, as paintRangeLabels places them (content coordinates);
    // empty without a range. In order: start, end, length.
    struct RangeLabel {
        QString text;
        QRectF panel;
    };
    std::vector<RangeLabel> rangeLabels() const;
    QWidget* rangeLabelsLayer() const { return rangeLabels_; }
    // The content widget changed size (a zoom, a resize).
    void contentResized();
    // How far the zoom slider stands in from the page's right edge.
    static constexpr int kZoomSliderInset = 36;
    // Zooms by `factor` (Ctrl+wheel) keeping the time under content x `at` where it is on screen.
    void zoomAt(qreal factor, qreal at);

signals:
    // A load ended: its lanes are stored, it failed, or it ended early. Not emitted by a
    // superseded load.
    void loadFinished();
    // A bounce ended, whatever its outcome.
    void bounceFinished();
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct BounceJob;

    void buildWidgets();
    void refreshArea();
    void refreshAll();
    // Repaints the content and the labels layer over it.
    void updateContent();
    void keyChanged();

    // Load
    void loadFileData();
    void finishLoading(quint64 generation);
    void updateDAWInsertionClip();
    void onPlayerStateChanged();

    // Selection
    double contentWidth() const;
    double timeForX(double x) const;
    double xForTime(double t) const;
    enum class Handle { none, lower, upper };
    Handle handleAt(QPointF position) const;
    bool regionHit(QPoint position) const;
    void placePlayhead();
    void setCursorShape(Qt::CursorShape shape);

    // Bounce
    void runBounce(const std::shared_ptr<BounceJob>& job);
    void bounceMoved(const std::shared_ptr<BounceJob>& job, const QString& clipPath, const QString& folderPath,
                     int64_t importFolder);
    void endBounce();

    SearchViewModel* searchViewModel_;
    WaveformViewServices services_;

    std::optional<SearchResultFile> file_;
    int selectedFileCount_ = 0;
    QString lastLoadKey_;
    bool shownOnce_ = false;

    std::vector<std::vector<float>> peaks_;
    std::vector<QImage> spectrogramImages_;
    bool isLoading_ = false;
    AudioDisplayMode displayMode_ = AudioDisplayMode::waveform;
    std::optional<RawAudioBufferData> rawAudioBuffer_;
    quint64 loadGeneration_ = 0;
    std::stop_source analysisStop_;
    std::optional<std::pair<double, double>> lastSelection_;

    std::optional<RangeMath::TimeRange> dragSelection_;
    bool isDragging_ = false;
    bool isDraggingSelectionOut_ = false;
    bool isAdjustingEdge_ = false;
    bool isHoveringEdge_ = false;
    // The press being followed: where it began and what it grabbed.
    struct Press {
        QPointF start;
        Handle handle = Handle::none;
        bool moved = false;
    };
    std::optional<Press> press_;

    QString pendingSliceName_;
    std::optional<RangeMath::TimeRange> pendingSliceRange_;
    std::optional<int64_t> pendingSliceTargetID_;
    bool isTargetCollection_ = false;
    quint64 similarGeneration_ = 0;

    // Spectrogram lanes scaled to their lane size, made again when the size changes.
    mutable std::vector<QImage> scaledLanes_;

    QStackedWidget* area_ = nullptr;
    QWidget* multiplePage_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* offlinePage_ = nullptr;
    QLabel* offlineLine_ = nullptr; // which folder is offline
    bool fileOffline_ = false;
    QWidget* workspacePage_ = nullptr;
    AudioWorkspaceLayout* workspace_ = nullptr;
    QWidget* content_ = nullptr;
    PlayheadCursorView* playhead_ = nullptr;
    QWidget* rangeLabels_ = nullptr; // above the playhead
    ZoomSlider* zoomSlider_ = nullptr;
    WaveformZoomModel* zoomModel_ = nullptr;
    WaveformTransportBar* transportBar_ = nullptr;
    FileDragSource* dragSource_ = nullptr;
    SliceNameDialog* sliceNameDialog_ = nullptr;
};

} // namespace vessa
