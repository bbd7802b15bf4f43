#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cw {

// Finds the crash records of this application, of cuewright-inference and of the
// question-detection worker, and writes the private support archive. Both jobs block on
// file input and output: callers run them off the GUI thread.
class DiagnosticBundle {
public:
    struct Crash {
        QString id;      // "crash-<n>.json", n its 1-based position in the scan (newest is 1)
        QByteArray data; // the whole record as read
        QDateTime date;  // modification date; an invalid date when the file gave none
        static constexpr qsizetype previewBytes = 120000;
        // The first 120,000 bytes as UTF-8, invalid sequences replaced by U+FFFD.
        QString preview() const;
        bool previewIsCut() const { return data.size() > previewBytes; }
    };

    struct Scan {
        QList<Crash> crashes; // at most 5, newest first
        QString status;
    };

    static constexpr qint64 maximumRecordBytes = 10000000;
    static constexpr int candidatesOpened = 40;
    static constexpr int crashesHeld = 5;
    static constexpr int notesCharacters = 12000;

    // $XDG_STATE_HOME/Cuewright/DiagnosticReports, where the fatal-signal handler writes.
    static QStringList defaultRoots();
    // The question-detection worker's folder; a worker record counts only from under it.
    static QString workerFolder();

    // Lists each root's crash records ("*.crash.json"). Never fails: every problem
    // becomes a count in `status`.
    static Scan scan(const QStringList& roots = defaultRoots());
    static Scan scan(const QStringList& roots, const QString& workerFolder);
    static std::optional<QJsonObject> parse(const QByteArray& data);
    static bool belongsToApp(const QJsonObject& report, const QString& workerFolder = DiagnosticBundle::workerFolder());

    // Writes the ZIP archive (top folder "Cuewright-support") to `destination`, mode 0600.
    // Throws SystemError; the destination is untouched unless the final step was reached.
    static void write(const QString& destination, const QString& report, const QByteArray& journal,
                      const QString& notes, const QList<Crash>& crashes);

    // The first 12,000 characters of the notes, never half a surrogate pair.
    static QString limitNotes(const QString& notes);

    static const QString readme;
    static const QString topFolder;
};

} // namespace cw
