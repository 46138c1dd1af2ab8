// The pane's construction, its areas and placeholders, and the painting of the content.
#include "Features/Waveform/WaveformView.h"

#include "DataModels/FolderBookmarks.h"
#include "DesignSystem/AppColor.h"
#include "DesignSystem/FileDragSource.h"
#include "DesignSystem/Symbols.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/Waveform/AudioExportManager.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Features/Waveform/AudioWorkspaceLayout.h"
#include "Features/Waveform/InsertionHooks.h"
#include "Features/Waveform/PlayheadCursorView.h"
#include "Features/Waveform/SliceNameDialog.h"
#include "Features/Waveform/WaveformShape.h"
#include "Features/Waveform/WaveformTransportBar.h"
#include "Features/Waveform/WaveformZoomModel.h"
#include "Features/Waveform/ZoomSlider.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Glap/AudioEmbedder.h"
#include "Services/Helper/AppWindows.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/GlapAudioProcessor.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

// The painted layer stack of the pane: it hands its paint and mouse events to the pane.
class WaveformContent : public QWidget {
public:
    // A plain child widget that keeps no drawing state: whatever it shows comes from pane_, which
    // it borrows and does not own. The pane must therefore outlive any event delivered here.
    WaveformContent(WaveformView* pane, QWidget* parent) : QWidget(parent), pane_(pane) {
        setObjectName(QStringLiteral("WAVEFORM_CONTENT"));
        // Without tracking, Qt sends move events only while a button is held, and the pane would
        // get no hover positions through contentMoved.
        setMouseTracking(true);
        // The lanes leave gaps between and around them, so Qt has to clear the background before
        // each paint; with the attribute on, old pixels would stay in those gaps.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    // The exposed rectangle is passed on so that the pane rebuilds just that strip; at a high zoom
    // the content can be many times wider than what is on screen.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        pane_->paintContent(painter, event->rect());
    }
    void mousePressEvent(QMouseEvent* event) override { pane_->contentPressed(event->position(), event->button()); }
    void mouseMoveEvent(QMouseEvent* event) override { pane_->contentMoved(event->position(), event->buttons()); }
    void mouseReleaseEvent(QMouseEvent* event) override { pane_->contentReleased(event->position(), event->button()); }
    void leaveEvent(QEvent*) override { pane_->contentLeft(); }
    // The pane answers whether it used the wheel. An ignored event travels on to the parent
    // widgets, so a false here lets something further up scroll instead.
    void wheelEvent(QWheelEvent* event) override {
        if (pane_->contentWheel(event->position(), event->angleDelta(), event->modifiers()))
            event->accept();
        else
            event->ignore();
    }
    void resizeEvent(QResizeEvent*) override { pane_->contentResized(); }
    // The menu belongs to the shown range: with no range, or a click outside its pixels, nothing
    // opens. The event position and xForTime both use the full content width, so the scroll
    // position needs no correction.
    void contextMenuEvent(QContextMenuEvent* event) override {
        const auto range = pane_->shownRange();
        if (!range) return;
        const double w = width(), d = pane_->displayedDuration();
        const double x0 = RangeMath::xForTime(range->first, w, d), x1 = RangeMath::xForTime(range->second, w, d);
        if (event->pos().x() < x0 || event->pos().x() > x1) return;
        QMenu* menu = pane_->makeRegionMenu(*range, this);
        // popup() returns at once while the menu stays open, so the menu has to delete itself on
        // closing; otherwise one would pile up under this widget for each right click.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    WaveformView* pane_;
};

// The range's labels, above the playhead so it never runs through them; takes no mouse.
class RangeLabelsLayer : public QWidget {
public:
    // Being transparent to the mouse matters because this layer covers the whole content: presses,
    // hovers and wheel turns have to reach the content widget beneath it.
    RangeLabelsLayer(WaveformView* pane, QWidget* parent) : QWidget(parent), pane_(pane) {
        setObjectName(QStringLiteral("RANGE_LABELS"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        pane_->paintRangeLabels(painter);
    }

private:
    WaveformView* pane_;
};

// Used both to measure the labels in rangeLabels() and to draw them in paintRangeLabels(). The two
// must share one font, or the panels would no longer fit their text.
QFont rangeLabelFont(const QFont& base) {
    QFont footnote = base;
    footnote.setPixelSize(11);
    return footnote;
}

// "waveform" symbol, a title and a description line, centred.
QWidget* placeholder(const QString& title, const QString& description, QWidget* parent) {
    // The object names set below are also lookup keys: buildWidgets() finds the offline page's
    // line by PLACEHOLDER_LINE, and placeholderTitle() reads PLACEHOLDER_TITLE. Rename them in
    // both places.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* symbol = new QLabel(page);
    Symbols::showOn(symbol, QStringLiteral("waveform"), 48);
    symbol->setAlignment(Qt::AlignCenter);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("PLACEHOLDER_TITLE"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    auto* line = new QLabel(description, page);
    line->setObjectName(QStringLiteral("PLACEHOLDER_LINE"));
    line->setAlignment(Qt::AlignCenter);
    line->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(symbol);
    column->addWidget(heading);
    column->addWidget(line);
    column->addStretch(1);
    return page;
}

const QColor kSystemBlue(0, 122, 255);

} // namespace

// Fields of the services left empty are filled with the shared instances or default functions, so
// a caller may replace just some of them. This has to be finished before buildWidgets(), which
// hands the player, the settings, the hooks and the effects on to the child widgets.
WaveformView::WaveformView(SearchViewModel* searchViewModel, WaveformViewServices services, QWidget* parent)
    : QWidget(parent), searchViewModel_(searchViewModel), services_(std::move(services)) {
    WaveformViewServices& s = services_;
    if (!s.player) s.player = &AudioPlayerManager::shared();
    if (!s.settings) s.settings = &Settings::shared();
    if (!s.insertion) s.insertion = &DAWInsertionContext::shared();
    if (!s.insertionHooks) s.insertionHooks = &InsertionHooks::shared();
    // Resolved before the loadCachedEffects default further down, because that lambda copies the
    // plugins pointer at the moment it is created.
    s.effects = s.effects.resolved();
    if (!s.decode) s.decode = [](const QString& path) { return AudioLoader::loadRawBuffer(path); };
    if (!s.rootResolves) s.rootResolves = [](const QByteArray& bookmark) { return resolveRegularURL(bookmark).has_value(); };
    // The library, the folder model, the exporter and the sound model are asked for only when
    // used: the first use of each opens the database or the model files.
    if (!s.refreshAfterExternalModification)
        s.refreshAfterExternalModification = [this](int64_t id, const QString& path, double stale, double actual) {
            LibraryManager* library = services_.library ? services_.library : &LibraryManager::shared();
            library->refreshAssetAfterExternalModification(id, path, stale, actual);
        };
    if (!s.makePreprocessor) s.makePreprocessor = [] { return std::make_unique<GlapAudioProcessor>(appModelFiles()); };
    if (!s.openSettings) s.openSettings = [] { AppWindows::open(QStringLiteral("settings")); };
    if (!s.loadCachedEffects) s.loadCachedEffects = [plugins = s.effects.plugins] { plugins->loadCachedEffects(); };
    // The widgets must exist before the player's signals are connected, since placePlayhead() uses
    // playhead_ and content_ without a check.
    buildWidgets();

    connect(s.player, &AudioPlayerManager::stateChanged, this, &WaveformView::onPlayerStateChanged);
    connect(s.player, &AudioPlayerManager::currentTimeChanged, this, &WaveformView::placePlayhead);
    lastSelection_ = s.player->activeSelection();
    refreshAll();
}

WaveformView::~WaveformView() {
    // Analyses still running end early; their results are dropped.
    analysisStop_.request_stop();
}

// Builds the page stack first, then the drag source on content_, and the transport bar last, since
// its callback reads the state of the pane.
void WaveformView::buildWidgets() {
    setObjectName(QStringLiteral("WAVEFORM_VIEW"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* areaFrame = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(areaFrame);
    areaLayout->setContentsMargins(12, 12, 12, 0);
    area_ = new QStackedWidget(areaFrame);
    areaLayout->addWidget(area_);

    multiplePage_ = placeholder(tr("Multiple Audio Files Selected"), tr("Select a single item to preview its waveform."), area_);
    emptyPage_ = placeholder(tr("No Audio Selected"), tr("Select an item from the search results to preview."), area_);
    offlinePage_ = placeholder(tr("Folder Offline"), QString(), area_);
    // The line is created with an empty text on this page, and the label is kept so that the text
    // can be set later.
    offlineLine_ = offlinePage_->findChild<QLabel*>(QStringLiteral("PLACEHOLDER_LINE"));
    offlineLine_->setWordWrap(true); // the folder's name can be long
    loadingPage_ = new QWidget(area_);
    {
        auto* grid = new QGridLayout(loadingPage_);
        auto* spinner = new QProgressBar(loadingPage_);
        spinner->setObjectName(QStringLiteral("LOADING_SPINNER"));
        spinner->setRange(0, 0); // busy
        spinner->setTextVisible(false);
        spinner->setFixedWidth(120);
        grid->addWidget(spinner, 0, 0, Qt::AlignCenter);
    }
    workspacePage_ = new QWidget(area_);
    {
        auto* grid = new QGridLayout(workspacePage_);
        grid->setContentsMargins(0, 0, 0, 0);
        workspace_ = new AudioWorkspaceLayout(workspacePage_);
        workspace_->setChannelSpacing(kLaneSpacing);
        content_ = new WaveformContent(this, nullptr);
        // From here on the content may be resized by the layout although the playhead and the
        // labels layer do not exist yet; contentResized() checks both pointers for that reason.
        workspace_->setContent(content_);
        playhead_ = new PlayheadCursorView(content_);
        rangeLabels_ = new RangeLabelsLayer(this, content_);
        rangeLabels_->setGeometry(content_->rect());
        rangeLabels_->raise();
        zoomModel_ = new WaveformZoomModel(this);
        zoomSlider_ = new ZoomSlider(workspacePage_);
        zoomSlider_->bind(zoomModel_, [player = services_.player] { return player->progress(); });
        // The slider, the pinch and Ctrl with the wheel all change zoomModel_, and this connection
        // carries the result to the workspace. Setting the zoom on the workspace directly would
        // leave the model and the slider behind.
        connect(zoomModel_, &WaveformZoomModel::zoomLevelChanged, this,
                [this](qreal zoom, double anchor) { workspace_->setZoom(zoom, anchor); });
        grid->addWidget(workspace_, 0, 0);
        // Over the body's top right corner, 36 px in from the edge so that it clears the axis
        // column and its top label; placed by hand as the page resizes (eventFilter).
        zoomSlider_->raise();
        workspacePage_->installEventFilter(this);
        // The pinch reaches the layout without blocking the content's own gestures.
        workspace_->installEventFilter(this);
    }
    for (QWidget* page : {multiplePage_, loadingPage_, emptyPage_, offlinePage_, workspacePage_}) area_->addWidget(page);
    column->addWidget(areaFrame, 1);

    // Drags the selected region out as a file. The flag isDraggingSelectionOut_ goes up on the
    // press and is cleared by either ending, a plain release or the end of the drag, because a
    // system drag can take the release event away from the widget.
    dragSource_ = new FileDragSource(content_);
    dragSource_->hitPredicate = [this](const QPoint& p) { return regionHit(p); };
    dragSource_->mouseDownHandler = [this](QMouseEvent*) { isDraggingSelectionOut_ = true; };
    dragSource_->mouseUpHandler = [this](QMouseEvent*) { isDraggingSelectionOut_ = false; };
    dragSource_->dragEndedHandler = [this] { isDraggingSelectionOut_ = false; };
    // The preview asks for the range again when the drag needs it, so a range that has gone by
    // then yields a null image. Its width is the region's width in content pixels, at the current
    // zoom.
    dragSource_->setSingleFileProvider([this] { return dragOutFileUrl(); }, {}, [this] {
        const auto range = shownRange();
        if (!range) return QImage();
        const double w = contentWidth();
        return dragPreviewImage(*range, xForTime(range->second) - xForTime(range->first), w, content_->height());
    });

    // The state is collected afresh on each call, so the bar holds no copy that could go out of
    // date. The effects' sample rate and channel count keep their defaults until a buffer has been
    // decoded.
    transportBar_ = new WaveformTransportBar(
        [this] {
            WaveformTransportBar::PaneState state;
            state.canPreviewFile = canPreviewFile();
            state.hasFile = file_.has_value();
            state.duration = displayedDuration();
            state.displayMode = displayMode_;
            state.effects.canPreviewFile = canPreviewFile();
            state.effects.hasBuffer = rawAudioBuffer_.has_value();
            state.effects.duration = displayedDuration();
            if (rawAudioBuffer_) {
                state.effects.sampleRate = rawAudioBuffer_->sampleRate;
                state.effects.channels = rawAudioBuffer_->pcmBuffer.channelCount();
            }
            return state;
        },
        services_.player, services_.settings, services_.insertionHooks, services_.openSettings, services_.effects, this);
    connect(transportBar_, &WaveformTransportBar::displayModeRequested, this, &WaveformView::setDisplayMode);
    column->addWidget(transportBar_, 0);
}

// Names what a load was made for: file 42 selected alone gives "42-1", no file and no selection
// gives "-1-0". With the count in the key, going from one to three selected rows counts as a
// change even when the file stays the same.
QString WaveformView::loadKey() const {
    return QStringLiteral("%1-%2").arg(file_ ? file_->id : int64_t(-1)).arg(selectedFileCount_);
}

void WaveformView::setFile(std::optional<SearchResultFile> file) {
    file_ = std::move(file);
    keyChanged();
}

void WaveformView::setSelectedFileCount(int count) {
    selectedFileCount_ = count;
    keyChanged();
}

// Decides between a reload and a mere redraw. An unchanged key redraws, so handing in the same row
// again does not decode the audio a second time. Before the first show nothing is loaded at all;
// showEvent() makes up for it.
void WaveformView::keyChanged() {
    // The same row again, now with its location: its folder came back online.
    const bool backOnline = fileOffline_ && file_ && !file_->isOffline();
    if (shownOnce_ && (loadKey() != lastLoadKey_ || backOnline))
        loadFileData();
    else
        refreshAll();
}

// The first show triggers the load that keyChanged() held back, so a pane that is never opened
// costs no decoding. Later shows change nothing, as shownOnce_ stays set.
void WaveformView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    if (services_.loadCachedEffects) services_.loadCachedEffects();
    loadFileData();
}

// Watches two objects. For the page it just moves the slider and lets the event go on; a page 800
// wide with a slider of 120 and an inset of 36 puts it at x = 644. For the workspace the zoom
// model's answer decides whether the gesture stops here.
bool WaveformView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == workspacePage_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        zoomSlider_->move(workspacePage_->width() - zoomSlider_->width() - kZoomSliderInset, 4);
        zoomSlider_->raise();
    }
    if (watched == workspace_ && event->type() == QEvent::NativeGesture)
        return zoomModel_->handleNativeGesture(*static_cast<QNativeGestureEvent*>(event), workspace_);
    return QWidget::eventFilter(watched, event);
}

// The decoded length wins over the one stored with the file, as the two can differ. Positions,
// highlights and labels are all worked out against this value, so mixing in file_->duration
// elsewhere would shift them.
double WaveformView::displayedDuration() const {
    if (rawAudioBuffer_) return rawAudioBuffer_->duration;
    if (file_) return file_->duration;
    return 0;
}

// At least one lane, so that the layout still has a band to lay out while no peaks are there.
int WaveformView::laneCount() const { return std::max<int>(1, int(peaks_.size())); }

void WaveformView::setDisplayMode(AudioDisplayMode mode) {
    if (displayMode_ == mode) return;
    displayMode_ = mode;
    refreshAll();
}

// The order of the tests sets the priority. With three rows selected during a load the answer is
// multipleSelected, not loading; and a load shows its spinner even when file_ is empty. The
// workspace is what remains once nothing else applies.
WaveformView::Area WaveformView::area() const {
    if (selectedFileCount_ > 1) return Area::multipleSelected;
    if (isLoading_) return Area::loading;
    if (!file_) return Area::noAudio;
    if (fileOffline_) return Area::offline;
    return Area::workspace;
}

// Loading and workspace have no title and fall to the default, which returns an empty string.
QString WaveformView::placeholderTitle() const {
    QWidget* page = nullptr;
    switch (area()) {
    case Area::multipleSelected: page = multiplePage_; break;
    case Area::noAudio: page = emptyPage_; break;
    case Area::offline: page = offlinePage_; break;
    default: return {};
    }
    auto* title = page->findChild<QLabel*>(QStringLiteral("PLACEHOLDER_TITLE"));
    return title ? title->text() : QString();
}

// isHidden() is asked rather than isVisible(), because it reflects the slider's own setting from
// refreshArea() and does not turn false merely because a parent or the window is not on screen.
bool WaveformView::isZoomSliderVisible() const {
    return area() == Area::workspace && canPreviewFile() && !zoomSlider_->isHidden();
}

// During a drag the pane's own selection is shown, even if it is empty, and the player's is left
// aside. Painting, labels, context menu and drag preview all ask here, so they agree on one range.
std::optional<RangeMath::TimeRange> WaveformView::shownRange() const {
    if (isDragging_) return dragSelection_;
    return services_.player->activeSelection();
}

// Besides switching the page this passes the duration, mode and lane count to the workspace,
// whichever page is shown, so its geometry is up to date when the workspace comes back.
void WaveformView::refreshArea() {
    switch (area()) {
    case Area::multipleSelected: area_->setCurrentWidget(multiplePage_); break;
    case Area::loading: area_->setCurrentWidget(loadingPage_); break;
    case Area::noAudio: area_->setCurrentWidget(emptyPage_); break;
    case Area::offline: area_->setCurrentWidget(offlinePage_); break;
    case Area::workspace: area_->setCurrentWidget(workspacePage_); break;
    }
    zoomSlider_->setVisible(canPreviewFile());
    workspace_->setDuration(displayedDuration());
    workspace_->setDisplayMode(displayMode_);
    workspace_->setChannelCount(laneCount());
}

void WaveformView::contentResized() {
    // A zoom or a new pane size: the labels layer covers the content again, and the playhead
    // moves to its time's new place.
    if (rangeLabels_) rangeLabels_->setGeometry(content_->rect());
    if (playhead_) placePlayhead();
}

// The labels are a separate widget above the content, so a change of the range needs both updates.
// update() only schedules the paint, and several calls in a row end in one.
void WaveformView::updateContent() {
    content_->update();
    rangeLabels_->update();
}

// The area comes first because it sets the workspace's geometry, on which the playhead's place
// depends. The signal goes out last, when the page, the playhead and the transport bar already
// match the new state.
void WaveformView::refreshAll() {
    refreshArea();
    placePlayhead();
    updateContent();
    transportBar_->refresh();
    emit stateChanged();
}

// Progress is a fraction of the whole file, so it is multiplied by the full content width, not the
// visible one: 0.25 of a content 2000 px wide is x = 500.
void WaveformView::placePlayhead() {
    const double w = contentWidth();
    playhead_->place(w * services_.player->progress(), PlayheadCursorView::overhang,
                     content_->height() - PlayheadCursorView::overhang);
}

// ---- painting ----

void WaveformView::paintContent(QPainter& painter, const QRect& exposed) {
    // Paints from back to front: the lanes, the match highlights cut to the lanes' shape, then the
    // range and its two handles. The playhead and the labels are widgets of their own on top.
    const double w = content_->width();
    const double h = content_->height();
    const WorkspaceGeometry& g = workspace_->workspaceGeometry();
    painter.setRenderHint(QPainter::Antialiasing);

    const bool spectrogram = displayMode_ == AudioDisplayMode::spectrogram;
    // Counted from the data of the current mode. While that data is missing the count is 0, so
    // neither lanes nor highlights are drawn, but the range still is.
    const int lanes = spectrogram ? int(spectrogramImages_.size()) : int(peaks_.size());
    // The cache is tested by lane count here and by size below, not by content. Code that swaps in
    // new images of the same number and size has to empty scaledLanes_ itself.
    if (spectrogram && scaledLanes_.size() != spectrogramImages_.size()) scaledLanes_.assign(spectrogramImages_.size(), {});
    auto laneRect = [&](int i) { return QRectF(0, g.bandTop(i), w, g.bandHeight); };
    // Draws every lane that meets the exposed strip; used for the lanes and for the mask of the
    // highlights, so both cover exactly the same pixels.
    auto drawLanes = [&](QPainter& p) {
        // Bounded by both numbers, because the data and the geometry are updated separately and
        // may differ for a moment; g.bandTop() is then not asked for a band beyond bandCount.
        for (int i = 0; i < lanes && i < g.bandCount; ++i) {
            const QRectF lane = laneRect(i);
            if (lane.height() <= 0 || lane.width() <= 0) continue;
            if (spectrogram) {
                // Tinted once in the analysis; scaled once per lane size, then drawn 1:1.
                const QSize size = lane.size().toSize();
                QImage& cached = scaledLanes_[std::size_t(i)];
                if (cached.size() != size && !size.isEmpty())
                    cached = spectrogramImages_[std::size_t(i)].scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                // Target is in content coordinates, and shifting it by the lane's corner gives the
                // matching part of the scaled image. With the lane's top at 150 and an exposed
                // strip from 100 to 300, drawing starts at 150 and reads the image from row 0.
                const QRect target = exposed.intersected(lane.toAlignedRect());
                if (!cached.isNull() && !target.isEmpty())
                    p.drawImage(target, cached, target.translated(-lane.topLeft().toPoint()));
                continue;
            }
            // The shape works in the lane's own coordinates, so the exposed strip is moved up by
            // the lane's top before the call and the finished path is moved down again.
            const QRectF strip = QRectF(exposed).translated(0, -lane.top());
            p.fillPath(WaveformShape(peaks_[std::size_t(i)]).path(lane.size(), strip).translated(lane.topLeft()),
                       AppColor::waveColor());
        }
    };
    drawLanes(painter);

    // Match highlights, masked by the lanes.
    if (file_ && lanes > 0) {
        const auto strips = RangeMath::highlightStrips(file_->matches, w, displayedDuration());
        bool visible = false;
        // A cheap test that spares the two images below when no strip meets the exposed part.
        // QRect::right() is the last pixel, not the edge: a rectangle at 100 with width 50 gives
        // 149, hence the + 1.
        for (const auto& s : strips) visible = visible || (s.x <= exposed.right() + 1 && s.x + s.width >= exposed.left());
        if (visible) {
            const qreal dpr = content_->devicePixelRatioF();
            // As large as the exposed part in device pixels: 300 × 100 at a ratio of 2 makes an
            // image of 600 × 200. The translation below lets the strips and lanes keep their
            // content coordinates.
            QImage layer(exposed.size() * dpr, QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(dpr);
            layer.fill(Qt::transparent);
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.translate(-exposed.topLeft());
            for (const auto& s : strips) lp.fillRect(QRectF(s.x, 0, s.width, h), AppColor::hightLightColor());
            // The mask is drawn as one image over the whole layer: a composition mode acts only
            // on the pixels a drawing touches, so the lanes' own paths would leave the gaps.
            QImage mask(layer.size(), QImage::Format_ARGB32_Premultiplied);
            mask.setDevicePixelRatio(dpr);
            mask.fill(Qt::transparent);
            {
                QPainter mp(&mask);
                mp.setRenderHint(QPainter::Antialiasing);
                mp.translate(-exposed.topLeft());
                drawLanes(mp);
            }
            // The mask's pixels already start at the exposed corner; left in place, the
            // translation would shift them a second time.
            lp.resetTransform();
            // DestinationIn keeps the highlight in proportion to the mask's alpha: full where a
            // lane is solid, gone in the gaps, and partial along the smoothed edges of the
            // waveform.
            lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            lp.drawImage(QPointF(0, 0), mask);
            lp.end();
            painter.drawImage(exposed.topLeft(), layer);
        }
    }

    // The shown range: region, labels, handles.
    const auto range = shownRange();
    if (!range) return;
    const double x0 = xForTime(range->first), x1 = xForTime(range->second);
    QColor region = kSystemBlue;
    region.setAlphaF(0.3f);
    painter.fillRect(QRectF(x0, 0, std::max(0.0, x1 - x0), h), region);


    // Both handles are centred on their edge, 3 px wide and 2 px short of the top and bottom: an
    // edge at 200 gives a bar from 198.5 to 201.5. Hovering over an edge brightens the two
    // together.
    for (const double x : {x0, x1}) {
        const QRectF bar(x - 1.5, 2, 3, std::max(0.0, h - 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 77)); // the shadow, radius 1
        painter.drawRoundedRect(bar.adjusted(-1, -1, 1, 1), 2.5, 2.5);
        QColor mark = kSystemBlue;
        mark.setAlphaF(isHoveringEdge_ ? 0.95f : 0.7f);
        painter.setBrush(mark);
        painter.drawRoundedRect(bar, 1.5, 1.5);
    }
}

// Returns start, end and length in that order, or nothing without a range or outside the
// workspace; paintRangeLabels() relies on the order to colour the length.
std::vector<WaveformView::RangeLabel> WaveformView::rangeLabels() const {
    const auto range = shownRange();
    if (!range || area() != Area::workspace) return {};
    const double x0 = xForTime(range->first), x1 = xForTime(range->second);
    const RangeMath::LabelRowFrame row = RangeMath::labelRowFrame(x0, x1);
    const QRectF labels(row.x + RangeMath::kLabelRowInset, 2, row.width - 2 * RangeMath::kLabelRowInset, 16);
    const QFontMetricsF metrics(rangeLabelFont(font()));
    constexpr qreal pad = 4;
    const auto panel = [&](const QString& text, qreal left) {
        return RangeLabel{text, QRectF(left, labels.top(), metrics.horizontalAdvance(text) + 2 * pad, labels.height())};
    };
    const QString start = RangeMath::formatTime(range->first), end = RangeMath::formatTime(range->second),
                  length = RangeMath::formatTime(range->second - range->first);
    const qreal lengthWidth = metrics.horizontalAdvance(length) + 2 * pad;
    // The outer panels stick out by the padding so that the text itself meets the row's edges.
    // With a row from 210 to 400 and texts 40 wide, the start panel runs from 206 to 254 and its
    // text from 210 to 250; the end panel runs from 356 to 404 and its text from 360 to 400.
    return {panel(start, labels.left() - pad), panel(end, labels.right() + pad - (metrics.horizontalAdvance(end) + 2 * pad)),
            panel(length, labels.center().x() - lengthWidth / 2)};
}

void WaveformView::paintRangeLabels(QPainter& painter) {
    const std::vector<RangeLabel> labels = rangeLabels();
    if (labels.empty()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(rangeLabelFont(font()));
    const QPalette& colours = palette();
    // On a panel of the window colour the text stands out from the blue range, the waveform and
    // the playhead in both themes; the length in the accent colour made readable on that panel.
    QColor panel = colours.color(QPalette::Window);
    panel.setAlphaF(0.88f);
    const QColor text = colours.color(QPalette::WindowText);
    const QColor accent = AppColor::readableOn(colours.color(QPalette::Highlight), {colours.color(QPalette::Window)});
    for (std::size_t i = 0; i < labels.size(); ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(panel);
        painter.drawRoundedRect(labels[i].panel, 4, 4);
        // Index 2 is the length, as ordered by rangeLabels().
        painter.setPen(i == 2 ? accent : text);
        painter.drawText(labels[i].panel, Qt::AlignCenter, labels[i].text);
    }
}

// True means the wheel was used here; false sends it on to the parents through
// WaveformContent::wheelEvent().
bool WaveformView::contentWheel(QPointF position, QPoint angleDelta, Qt::KeyboardModifiers modifiers) {
    if (!canPreviewFile() || area() != Area::workspace) return false;
    if (modifiers & Qt::ControlModifier) {
        // A sideways turn with Ctrl held is swallowed, so it neither zooms nor scrolls the body by
        // accident.
        if (angleDelta.y() == 0) return true;
        // One notch (120) zooms by a fifth, as a pinch step of the same size would.
        zoomAt(std::pow(1.2, angleDelta.y() / 120.0), position.x());
        return true;
    }
    QScrollBar* bar = workspace_->scrollArea()->horizontalScrollBar();
    if (bar->maximum() <= 0) return false; // zoom 1: nothing to scroll, the list above may want it
    // A vertical wheel scrolls the body sideways; a sideways one (a tilt or a touchpad) too.
    const int delta = std::abs(angleDelta.x()) > std::abs(angleDelta.y()) ? angleDelta.x() : angleDelta.y();
    // One notch moves an eighth of the visible width: with a page of 800 that is 100 px, and a
    // touchpad delta of 30 gives 25. A positive delta goes back towards the start.
    const int step = std::max(1, bar->pageStep() / 8);
    bar->setValue(bar->value() - int(std::lround(delta / 120.0 * step)));
    return true;
}

// Takes the pointer's x in content coordinates. For example, visible 1000, zoom 2, scrolled to
// 500, pointer at 800: it is 300 into the view and at 0.4 of the file. A factor of 1.5, if the
// limits allow zoom 3, gives a width of 3000 and an anchor of (1200 − 300) / 2000 = 0.45. The
// scroll becomes 900, and 900 + 300 is again 0.4 of 3000.
void WaveformView::zoomAt(qreal factor, qreal at) {
    if (!std::isfinite(factor) || factor <= 0) return;
    const qreal oldWidth = contentWidth();
    QScrollBar* bar = workspace_->scrollArea()->horizontalScrollBar();
    const qreal onScreen = at - bar->value(); // where the pointer is in the visible strip
    const qreal fraction = oldWidth > 0 ? std::clamp(at / oldWidth, 0.0, 1.0) : 0.0;
    // Limited before the anchor is worked out, since the anchor has to fit the width that will
    // really apply, not the one asked for.
    const qreal zoom = WorkspaceGeometry::clampZoom(zoomModel_->zoomLevel() * factor);
    const qreal visible = workspace_->workspaceGeometry().scrollWidth;
    const qreal newWidth = zoom * visible;
    // The anchor that puts the same time under the pointer: scroll = anchor × (width − visible).
    const qreal slack = newWidth - visible;
    // Without slack the whole file is visible and there is nothing to scroll, so the anchor is 0
    // and no division by zero arises. Near either end the clamp wins, and the time under the
    // pointer may then move a little.
    const double anchor = slack > 0 ? std::clamp((fraction * newWidth - onScreen) / slack, 0.0, 1.0) : 0.0;
    zoomModel_->zoomAt(zoom, anchor);
}

} // namespace vessa
