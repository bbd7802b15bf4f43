/*
 * Keeps the sheet's ticked record ids as a set, and turns them into the crashes and the summary an
 * archive gets, given consent and a finished scan.
 */
#include "settings/DiagnosticSheetState.h"

namespace cw {

void DiagnosticSheetState::setSelected(const QString& id, bool on)
{
    if (on)
        selected.insert(id);
    else
        selected.remove(id);
}

QList<DiagnosticBundle::Crash> DiagnosticSheetState::crashesToInclude() const
{
    QList<DiagnosticBundle::Crash> out;
    // Without a scan or without consent the list is empty, whatever is ticked.
    if (!scan || !includeCrashes)
        return out;
    for (const auto& crash : scan->crashes)
        if (selected.contains(crash.id))
            out.append(crash);
    return out;
}

QString DiagnosticSheetState::archiveSummary(const QString& report) const
{
    return report + QStringLiteral("\n\n") + (scan ? scan->status : QString());
}

} // namespace cw
