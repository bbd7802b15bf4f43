#pragma once

#include "core/AppSettings.h"
#include "diagnostics/DiagnosticBundle.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace cw {

// The plain-text diagnostic summary of the running installation, the safe lines taken from
// one crash record, and the prefilled public issue page. Nothing but what is listed in
// make() enters the summary: no audio, transcript, document text, key or log line.
class DiagnosticReport {
public:
    // What the summary is made of, besides the settings; system() reads the running system.
    struct Sources {
        QString version;
        QString build;
        QString system;   // distribution and kernel
        QString hardware; // DMI product name, empty when unreadable (the summary says so)
        quint64 memoryBytes = 0;
        QString triggerSnapshot;
        QString previousExit;
        QString captureEvents;
        QString crashes; // recentCrashes()
        static Sources current();
    };

    static constexpr auto newIssuePage = "https://github.com/cuewright/cuewright/issues/new";

    // Slow (reads the journal and scans the crash folders): run it off the GUI thread.
    static QString make(const AppSettings& settings);
    static QString make(const AppSettings& settings, const Sources& sources);

    static std::optional<QString> crashSummary(const QJsonObject& report);
    static QString recentCrashes();
    static QString crashSection(const DiagnosticBundle::Scan& scan);
    static std::optional<QUrl> issueURL(const QString& report);

    // The hardware model from DMI ("<vendor> <product>" as the firmware names it).
    static QString hardwareModel(const QString& dmiFolder = QStringLiteral("/sys/class/dmi/id"));

    // The automatic trigger's report for the current process, registered by the
    // question-detection runtime; the gate's own counters while nothing is registered.
    static void setTriggerSnapshot(std::function<QString()> snapshot);
};

} // namespace cw
