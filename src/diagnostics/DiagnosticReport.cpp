/*
 * Builds the plain-text diagnostic summary and the prefilled issue address. Sources::current()
 * gathers the version, build, system, DMI hardware, memory size, the trigger snapshot (taken under
 * a mutex), the capture journal and a crash section from a fresh scan. make() lays these out as
 * headed sections together with selected settings. crashSection() parses each scanned record again
 * and keeps only what crashSummary() accepts: a listed process name, version fields of digits and
 * dots, a listed signal, and up to eight frames of the faulting thread with validated build-ids.
 * issueURL() percent-encodes a title and the summary into the query.
 */
#include "diagnostics/DiagnosticReport.h"

#include "core/AppPaths.h"
#include "core/CaptureDiagnostics.h"
#include "core/ReleaseVersion.h"
#include "core/RuviGateDiagnostics.h"
#include "support/DateText.h"

#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>

#include <unistd.h>

namespace cw {

namespace {

// Only records from these processes are summarised; interpreter records can come out of a scan but
// are left out here.
const QStringList kSummarisedProcesses{QStringLiteral("Cuewright"), QStringLiteral("Cuewright Dev"),
                                       QStringLiteral("cuewright-inference")};
// The record's fields a summary repeats, with the label it gives them.
const QList<std::pair<QString, QString>> kVersionKeys{{QStringLiteral("version"), QStringLiteral("Version")},
                                                      {QStringLiteral("build"), QStringLiteral("Build")}};
// Signal names are repeated only when they appear in this list; any other value is dropped.
const QStringList kSignals{QStringLiteral("SIGSEGV"), QStringLiteral("SIGBUS"),  QStringLiteral("SIGILL"),
                           QStringLiteral("SIGFPE"),  QStringLiteral("SIGABRT"), QStringLiteral("SIGTRAP"),
                           QStringLiteral("SIGKILL")};
// Frame positions of the faulting thread past the eighth are not looked at.
constexpr int kFramesListed = 8;

// Guards g_triggerSnapshot, which setTriggerSnapshot() can replace on one thread while current()
// calls it on another.
QMutex g_triggerLock;
// The gate's counters live in this process whether or not a coordinator registered them, so
// a summary made before (or without) one still says what the trigger saw.
std::function<QString()> g_triggerSnapshot = [] { return RuviGateDiagnostics::snapshot(); };

// A JSON number becomes a qint64 only when it is whole and within plus or minus 2^53, where
// doubles hold every integer exactly; 3.5 and 1e20 give nullopt, and -0.0 gives 0.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

// A GNU build-id as its lower-case hex; anything else "unknown" (a record is outside text).
QString imageIdentifier(const QJsonValue& value)
{
    // An even count of 16 to 128 lower-case hex digits; upper-case letters or an odd length give
    // "unknown".
    static const QRegularExpression buildIdForm(QStringLiteral("^(?:[0-9a-f]{2}){8,64}$"));
    if (value.isString() && buildIdForm.match(value.toString()).hasMatch())
        return value.toString();
    return QStringLiteral("unknown");
}

QString systemText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" · kernel ") + QSysInfo::kernelVersion();
}

quint64 physicalMemory()
{
    // Page count times page size, or 0 when either sysconf call fails or reports zero or less.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? quint64(pages) * quint64(pageSize) : 0;
}

QString readDmi(const QString& path)
{
    // (cw::files is taken by the model-kind helper that AppSettings brings in.)
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 4096 bytes, and simplified() trims the trailing newline and collapses inner
    // white space.
    return QString::fromUtf8(file.read(4096)).simplified();
}

} // namespace

void DiagnosticReport::setTriggerSnapshot(std::function<QString()> snapshot)
{
    QMutexLocker lock(&g_triggerLock);
    // An empty function puts the gate's own snapshot back rather than leaving nothing to call.
    g_triggerSnapshot = snapshot ? std::move(snapshot) : [] { return RuviGateDiagnostics::snapshot(); };
}

QString DiagnosticReport::hardwareModel(const QString& dmiFolder)
{
    const QString vendor = readDmi(dmiFolder + QStringLiteral("/sys_vendor"));
    const QString product = readDmi(dmiFolder + QStringLiteral("/product_name"));
    if (product.isEmpty())
        return {};
    // The vendor is added only when the product name does not already begin with it: vendor "A"
    // with product "A B" gives "A B", and with product "B" gives "A B". With no product the result
    // is empty whatever the vendor.
    return vendor.isEmpty() || product.startsWith(vendor) ? product : vendor + QLatin1Char(' ') + product;
}

DiagnosticReport::Sources DiagnosticReport::Sources::current()
{
    Sources sources;
    sources.version = AppInfo::version();
    sources.build = AppInfo::build();
    sources.system = systemText();
    sources.hardware = hardwareModel();
    sources.memoryBytes = physicalMemory();
    {
        // The snapshot runs while the lock is held, so a concurrent setTriggerSnapshot() waits
        // until it returns.
        QMutexLocker lock(&g_triggerLock);
        if (g_triggerSnapshot)
            sources.triggerSnapshot = g_triggerSnapshot();
    }
    sources.previousExit = CaptureDiagnostics::previousExitSummary();
    sources.captureEvents = CaptureDiagnostics::snapshot();
    sources.crashes = recentCrashes();
    return sources;
}

QString DiagnosticReport::make(const AppSettings& settings)
{
    return make(settings, Sources::current());
}

QString DiagnosticReport::make(const AppSettings& settings, const Sources& s)
{
    const auto version = ReleaseVersion::parse(s.version);
    QString text = QStringLiteral("## Cuewright diagnostics\nApp: ");
    // When ReleaseVersion::parse() rejects the text, the line says "unknown version" instead of
    // repeating it raw.
    text += version ? QStringLiteral("v") + version->description() : QStringLiteral("unknown version");
    text += QStringLiteral(" · Build ") + s.build;
    text += QStringLiteral("\nLinux: ") + s.system;
    // Virtual machines and some boards name no model: the line says so rather than stay blank.
    text += QStringLiteral("\nHardware: ")
        + (s.hardware.isEmpty() ? QStringLiteral("not reported by the firmware") : s.hardware);
    // Shifting by 30 gives whole GiB rounded down: 17179869184 bytes show 16, and 8589934591 show
    // 7.
    text += QStringLiteral("\nMemory GiB: ") + QString::number(s.memoryBytes >> 30);
    text += QStringLiteral("\nListening service: ") + rawValue(settings.listeningService);
    text += QStringLiteral("\nCapture mode: ")
        + (settings.mode == OperatingMode::inPerson ? QStringLiteral("In-Person / Defense")
                                                    : QStringLiteral("Remote Meeting"));
    text += QStringLiteral("\nKnowledge mode: ") + rawValue(settings.knowledgeMode);
    text += QStringLiteral("\n\nAutomatic suggestions: ")
        + (settings.automaticSuggestions ? QStringLiteral("true") : QStringLiteral("false"));
    text += QStringLiteral("\nRuvi threshold: ")
        + QString::number(settings.ruviThreshold, 'g', QLocale::FloatingPointShortest);
    text += QStringLiteral("\n\n### Automatic trigger (current process, most recent listening session)\n")
        + (s.triggerSnapshot.isEmpty() ? QStringLiteral("No report from the automatic trigger in this process.")
                                       : s.triggerSnapshot);
    text += QStringLiteral("\n\n### Previous process exit\n") + s.previousExit;
    // An empty journal is the rule on a new installation, and in builds and modes that record
    // nothing: the heading says why rather than stand alone.
    text += QStringLiteral("\n\n### Recent capture boundaries (may include earlier sessions)\n")
        + (s.captureEvents.isEmpty()
               ? QStringLiteral("No capture boundaries recorded (new journal, or a development build or mock mode, "
                                "which record none).")
               : s.captureEvents);
    // s.crashes already begins with the scan's status line.
    text += QStringLiteral("\n\n### Recent crash summaries (may belong to older versions)\n") + s.crashes;
    return text;
}

// Each field is checked for type and form before it is copied, so no free text from a record
// reaches the summary; the result is nullopt only when the process name is not listed.
std::optional<QString> DiagnosticReport::crashSummary(const QJsonObject& report)
{
    const QJsonValue name = report.value(QStringLiteral("procName"));
    if (!name.isString() || !kSummarisedProcesses.contains(name.toString()))
        return std::nullopt;
    QStringList lines{QStringLiteral("Process: ") + name.toString()};

    static const QRegularExpression versionForm(QStringLiteral("^[0-9]+(?:\\.[0-9]+)*$"));
    for (const auto& [key, label] : kVersionKeys) {
        const QJsonValue value = report.value(key);
        // At most 40 characters, digits separated by single dots: "1.2.3" passes, "1.2-beta" and
        // "1..2" do not.
        if (value.isString() && value.toString().size() <= 40 && versionForm.match(value.toString()).hasMatch())
            lines << label + QStringLiteral(": ") + value.toString();
    }
    if (const QJsonValue signal = report.value(QStringLiteral("signal"));
        signal.isString() && kSignals.contains(signal.toString()))
        lines << QStringLiteral("Signal: ") + signal.toString();
    const auto faulting = integer(report.value(QStringLiteral("faultingThread")));
    const QJsonArray threads = report.value(QStringLiteral("threads")).toArray();
    // faultingThread must be a whole number that indexes threads; otherwise only the process,
    // version and signal lines are given.
    if (faulting && *faulting >= 0 && *faulting < threads.size()) {
        const QJsonValue frames = threads.at(*faulting).toObject().value(QStringLiteral("frames"));
        if (frames.isArray()) {
            const QJsonValue imagesValue = report.value(QStringLiteral("usedImages"));
            const QJsonArray images = imagesValue.isArray() ? imagesValue.toArray() : QJsonArray();
            const QJsonArray list = frames.toArray();
            for (qsizetype i = 0; i < list.size() && i < kFramesListed; ++i) {
                const QJsonObject frame = list.at(i).toObject();
                const auto index = integer(frame.value(QStringLiteral("imageIndex")));
                const auto offset = integer(frame.value(QStringLiteral("imageOffset")));
                // A frame without a whole imageIndex and imageOffset is skipped but still uses up
                // one of the eight positions.
                if (!index || !offset)
                    continue;
                QString identifier = QStringLiteral("unknown");
                // An index outside usedImages leaves build-id as "unknown", and the frame line is
                // still written.
                if (*index >= 0 && *index < images.size())
                    identifier = imageIdentifier(images.at(*index).toObject().value(QStringLiteral("buildId")));
                lines << QStringLiteral("frame image=%1 offset=%2 build-id=%3").arg(*index).arg(*offset).arg(identifier);
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString DiagnosticReport::crashSection(const DiagnosticBundle::Scan& scan)
{
    QStringList entries;
    for (const DiagnosticBundle::Crash& crash : scan.crashes) {
        const auto report = DiagnosticBundle::parse(crash.data);
        // Records that no longer parse, or whose process is not summarised, are left out silently
        // even though the scan's status counted them as matched.
        if (!report)
            continue;
        const auto summary = crashSummary(*report);
        if (!summary)
            continue;
        entries << QStringLiteral("Report date: ") + dates::isoText(crash.date) + QLatin1Char('\n') + *summary;
    }
    // The status line always comes first, so the counts appear even when no entry survives.
    return scan.status + QLatin1Char('\n')
        + (entries.isEmpty()
               ? QStringLiteral("No readable matching crash report found. This does not rule out a crash.")
               : entries.join(QStringLiteral("\n\n")));
}

QString DiagnosticReport::recentCrashes()
{
    return crashSection(DiagnosticBundle::scan());
}

std::optional<QUrl> DiagnosticReport::issueURL(const QString& report)
{
    QUrl url(QString::fromLatin1(newIssuePage));
    // An invalid page constant gives nullopt before any encoding is done.
    if (!url.isValid())
        return std::nullopt;
    const QByteArray body = QStringLiteral("## What happened / 发生了什么\n\n## Steps / 复现步骤\n\n").toUtf8() + report.toUtf8();
    // Each value is fully percent-encoded and the query is set in StrictMode, so a "&" or "#" in
    // the summary stays inside the body parameter.
    const QByteArray query = "title=" + QUrl::toPercentEncoding(QStringLiteral("[Bug] Cuewright feedback"))
        + "&body=" + QUrl::toPercentEncoding(QString::fromUtf8(body));
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    // Checked again after setting the query, since an unusable query also gives nullopt.
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace cw
