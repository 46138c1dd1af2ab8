// Where the import of the store edition's library stands on the first welcome page. Held by the
// carousel, so it outlives the page, which is rebuilt on every visit.
#pragma once

#include <QString>

namespace vessa {

struct LegacyMigrationState {
    enum class Case { idle, migrating, succeeded, notFound, failed };

    Case kind = Case::idle;
    QString message; // failed only: the error's text, shown as it stands

    static LegacyMigrationState idle() { return {}; }
    static LegacyMigrationState migrating() { return {Case::migrating, {}}; }
    static LegacyMigrationState succeeded() { return {Case::succeeded, {}}; }
    static LegacyMigrationState notFound() { return {Case::notFound, {}}; }
    static LegacyMigrationState failed(QString message) { return {Case::failed, std::move(message)}; }

    // A new import may start from here: not while one runs, and never again after a success.
    bool allowsImport() const { return kind != Case::migrating && kind != Case::succeeded; }

    // The message counts only for failures.
    bool operator==(const LegacyMigrationState& other) const {
        return kind == other.kind && (kind != Case::failed || message == other.message);
    }
};

} // namespace vessa
