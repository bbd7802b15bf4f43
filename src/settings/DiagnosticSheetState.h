#pragma once

#include "diagnostics/DiagnosticBundle.h"

#include <QSet>
#include <QString>

#include <optional>

namespace cw {

// What the detailed diagnostic sheet shows and allows, without widgets.
struct DiagnosticSheetState {
    std::optional<DiagnosticBundle::Scan> scan;
    QSet<QString> selected;  // ids of the ticked records
    bool includeCrashes = false; // the user's consent to put ticked raw records in the archive
    bool exporting = false;
    QString message;

    bool scanning() const { return !scan.has_value(); }
    bool exportEnabled() const { return scan.has_value() && !exporting; }
    bool closeEnabled() const { return !exporting; }
    bool consentEnabled() const { return !selected.isEmpty(); }
    bool showsNoReport() const { return scan && scan->crashes.isEmpty(); }
    void setSelected(const QString& id, bool on);

    // Ticked records in scan order, and only with consent.
    QList<DiagnosticBundle::Crash> crashesToInclude() const;
    // The archive's summary: the report, an empty line and the scan's status.
    QString archiveSummary(const QString& report) const;
};

} // namespace cw
