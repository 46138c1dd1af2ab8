/*
 * Shows a modal sheet with a progress bar and a count while the search index is rebuilt. The
 * counts live in a state object that the sheet only reads: its two change signals lead to one
 * refresh, which recomputes the bar and the caption from scratch. Closing is guarded by a single
 * flag that finish() sets, and the handlers for Escape, close requests and rejection hold the
 * sheet open until then.
 */
#include "App/FilenameSearchMigrationProgressView.h"

#include "DesignSystem/Symbols.h"
#include "Services/Library/LibraryState.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vessa {

// The state is kept by reference and not owned, so it has to outlive the sheet.
FilenameSearchMigrationProgressView::FilenameSearchMigrationProgressView(FilenameSearchMigrationState& state,
                                                                         QWidget* parent)
    : QDialog(parent), state_(state) {
    setWindowModality(Qt::WindowModal);
    // No close button in the title bar: nothing but the end of the rebuild closes the sheet.
    setWindowFlags(Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedWidth(380);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* icon = new QLabel(this);
    const int iconSize = fontMetrics().height();
    Symbols::showOn(icon, QStringLiteral("magnifyingglass"), iconSize);
    auto* title = new QLabel(tr("Rebuilding Search"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    titleRow->addWidget(icon);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    auto* text = new QLabel(tr("Updating the search index with the new tokenization rules."), this);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text);

    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    caption_ = new QLabel(this);
    QFont captionFont = caption_->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    captionFont.setStyleHint(QFont::Monospace);
    captionFont.setFamily(QStringLiteral("monospace"));
    caption_->setFont(captionFont);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption_);

    // Either count changes the ratio, so both signals run the same refresh.
    connect(&state_, &FilenameSearchMigrationState::processedFileCountChanged, this,
            &FilenameSearchMigrationProgressView::refresh);
    connect(&state_, &FilenameSearchMigrationState::totalFileCountChanged, this,
            &FilenameSearchMigrationProgressView::refresh);
    // The signals report only later changes, so counts already set are drawn here.
    refresh();
}

// Empty while the total is below 1, which also keeps the division away from zero. The ratio is not
// limited to 1 here; refresh() does that.
std::optional<double> FilenameSearchMigrationProgressView::progress() const {
    if (state_.totalFileCount() < 1) return std::nullopt;
    return double(state_.processedFileCount()) / double(state_.totalFileCount());
}

void FilenameSearchMigrationProgressView::refresh() {
    const auto shown = progress();
    if (!shown) {
        bar_->setRange(0, 0); // indeterminate
        caption_->hide();
        return;
    }
    bar_->setRange(0, 1000);
    // The bar counts in thousandths: 30 of 120 files gives 0.25 and a value of 250. With 130 of
    // 120 the bar stops at 1000, though the caption still reads "130 / 120".
    bar_->setValue(int(std::clamp(*shown, 0.0, 1.0) * 1000.0));
    caption_->setText(QString::number(state_.processedFileCount()) + QStringLiteral(" / ") +
                      QString::number(state_.totalFileCount()));
    caption_->show();
}

void FilenameSearchMigrationProgressView::finish() {
    // Set before done(), so that a close event or a rejection from here on passes the guards
    // below.
    finishing_ = true;
    QDialog::done(QDialog::Accepted);
}

void FilenameSearchMigrationProgressView::reject() {
    // Escape lands here; only finish() may close the sheet.
    if (finishing_) QDialog::reject();
}

void FilenameSearchMigrationProgressView::closeEvent(QCloseEvent* event) {
    if (finishing_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
}

void FilenameSearchMigrationProgressView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepting the key ends its handling here, so it neither reaches QDialog's own Escape
        // handling nor travels on to the parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vessa
