/*
 * Shows the registered editors and lets the user add, remove and choose one. The tab keeps no copy
 * of the registry: a control only calls the manager, and the manager's change signals lead to
 * rebuild, which redraws the list and the picker from scratch. What is on screen therefore changes
 * after the manager has announced it, not at the click.
 */
#include "Features/Settings/ExternalAppsSettingsTab.h"

#include "DesignSystem/Symbols.h"
#include "Features/ExternalEditor/EditorIcon.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vessa {

ExternalAppsSettingsTab::ExternalAppsSettingsTab(ExternalEditorManager& editors, QWidget* parent)
    : QWidget(parent), editors_(editors) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    list_ = new QListWidget(this);
    // Rows are acted on through their own buttons, so selecting one would have no meaning.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMinimumHeight(160);
    column->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Insert selected audio into:"), this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    row->addWidget(label);
    picker_ = new QComboBox(this);
    picker_->setMaximumWidth(280);
    row->addWidget(picker_);
    row->addStretch(1);
    add_ = new QPushButton(Symbols::icon(QStringLiteral("plus")), QStringLiteral("Add External Editor..."), this);
    row->addWidget(add_);
    column->addLayout(row);

    connect(add_, &QPushButton::clicked, this, [this] { editors_.addEditor(); });
    // activated is emitted for a user's choice only, so setting the index in rebuild does not come
    // back here.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = picker_->itemData(index);
        std::optional<ExternalEditor> chosen;
        // The picker holds only ids, so the editor is looked up again. The first entry has no id,
        // which leaves chosen empty and clears the insertion editor.
        for (const auto& editor : editors_.editors())
            if (id.isValid() && editor.id == id.toLongLong()) chosen = editor;
        editors_.setInsertionEditor(chosen);
    });
    connect(&editors_, &ExternalEditorManager::editorsChanged, this, &ExternalAppsSettingsTab::rebuild);
    connect(&editors_, &ExternalEditorManager::insertionEditorIDChanged, this, &ExternalAppsSettingsTab::rebuild);
    connect(&editors_, &ExternalEditorManager::availableChanged, this, &ExternalAppsSettingsTab::rebuild);
    rebuild();
}

void ExternalAppsSettingsTab::rebuild() {
    // This also disposes of the row widgets of the previous build, as the list owns them.
    list_->clear();
    const auto& editors = editors_.editors();
    if (editors.empty()) {
        auto* item = new QListWidgetItem(QStringLiteral("No external editors added."), list_);
        QFont italic = list_->font();
        italic.setItalic(true);
        item->setFont(italic);
        item->setTextAlignment(Qt::AlignCenter);
        item->setForeground(list_->palette().color(QPalette::PlaceholderText));
    }
    for (const auto& editor : editors) {
        auto* item = new QListWidgetItem(list_);
        auto* rowWidget = new QWidget;
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(4, 2, 4, 2);
        auto* icon = new QLabel;
        icon->setPixmap(EditorIcon::icon(editor.iconData).pixmap(EditorIcon::kSize, EditorIcon::kSize));
        row->addWidget(icon);
        row->addWidget(new QLabel(editor.name));
        row->addStretch(1);
        auto* remove = new QToolButton;
        remove->setIcon(Symbols::icon(QStringLiteral("minus.circle.fill")));
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove %1").arg(editor.name));
        remove->setObjectName(QStringLiteral("remove"));
        // Removal goes by id, so an entry without one gets no handler. The id is copied because
        // the editor reference ends with the loop.
        if (editor.id) connect(remove, &QToolButton::clicked, this, [this, id = *editor.id] { editors_.removeEditor(id); });
        row->addWidget(remove);
        // An item does not take its size from its widget, so the hint is set by hand once the row
        // is filled.
        item->setSizeHint(rowWidget->sizeHint());
        // Ownership passes to the list, which is why the row widget was made without a parent.
        list_->setItemWidget(item, rowWidget);
    }
    // Clearing and refilling moves the current index several times; none of these steps should be
    // announced.
    const QSignalBlocker block(picker_);
    picker_->clear();
    picker_->addItem(QStringLiteral("Choose an Editor"));
    for (const auto& editor : editors)
        if (editor.id) picker_->addItem(editor.name, QVariant::fromValue<qlonglong>(*editor.id));
    const auto chosen = editors_.insertionEditorID();
    // The type matches the one stored with the entries. With ids 3 and 7 listed and 7 chosen the
    // index is 2, after the prompt at 0; an id that is not listed gives -1 and falls back to the
    // prompt.
    const int index = chosen ? picker_->findData(QVariant::fromValue<qlonglong>(*chosen)) : 0;
    picker_->setCurrentIndex(index < 0 ? 0 : index);
    picker_->setEnabled(!editors.empty());
    // Before the library opens nothing could be stored.
    add_->setEnabled(editors_.isAvailable());
}

} // namespace vessa
