// The inspector's sections, each drawn from the model on every state change: the metadata
// section (name, comment and four tags), the locations (one trail per folder or collection that
// holds the file) and the technical properties.
#pragma once

#include "Features/Inspector/InspectorModel.h"
#include "Features/Inspector/InspectorRows.h"
#include "Features/Inspector/PropertyFormat.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;
class QProgressBar;

namespace vessa {

class BreadcrumbsView;

// A divider with 8 pt above and below and the section's header, in the secondary colour.
QLabel* addSectionHeader(QVBoxLayout* layout, const QString& title, QWidget* parent);

class MetadataSection : public QWidget {
    Q_OBJECT
public:
    MetadataSection(InspectorModel& model, QWidget* parent = nullptr);
    void refresh();

    VessaFileNameRow* fileNameRow() const { return fileName_; }
    VessaPropertyRow* batchFileNameRow() const { return batchFileName_; }
    VessaMultilineEditableRow* commentRow() const { return comment_; }
    VessaEditableRow* row(BatchInspectorField field) const;
    // Where the write button goes (it comes with the file writes).
    QVBoxLayout* layout() const { return layout_; }

private:
    InspectorModel& model_;
    QVBoxLayout* layout_;
    VessaFileNameRow* fileName_;
    VessaPropertyRow* batchFileName_;
    VessaMultilineEditableRow* comment_;
    struct FieldRow {
        BatchInspectorField field;
        QString fallback;
        VessaEditableRow* row;
    };
    std::vector<FieldRow> rows_;
};

class LocationsSection : public QWidget {
    Q_OBJECT
public:
    LocationsSection(InspectorModel& model, QWidget* parent = nullptr);
    void refresh();
    const std::vector<BreadcrumbsView*>& trails() const { return trails_; }

private:
    InspectorModel& model_;
    QVBoxLayout* layout_;
    std::vector<LocationPath> shown_;
    std::vector<BreadcrumbsView*> trails_;
};

class PropertiesSection : public QWidget {
    Q_OBJECT
public:
    PropertiesSection(InspectorModel& model, QWidget* parent = nullptr);
    void refresh();
    // The rows shown now; empty while the progress indicator shows.
    const std::vector<PropertyRowValue>& shownRows() const { return shown_; }
    bool isShowingProgress() const;

private:
    InspectorModel& model_;
    QVBoxLayout* rowsLayout_;
    QProgressBar* progress_;
    std::vector<PropertyRowValue> shown_;
    std::vector<VessaPropertyRow*> rows_;
};

} // namespace vessa
