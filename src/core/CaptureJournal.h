#pragma once

#include "core/CaptureDiagnostics.h"
#include "support/Clock.h"

#include <memory>

namespace cw {

// One journal file with its own writer thread. The process uses one (behind the static
// CaptureDiagnostics operations); tests make their own on a temporary file.
//
// record() stamps the event on the caller's thread (time, uptime, capture identifier) and
// queues it; the writer thread appends queued events in the order record() was called.
// The readers run on the writer thread after everything queued before them. Destroying
// the journal writes what is still queued.
class CaptureJournal {
public:
    CaptureJournal(QString filePath, bool recording, std::shared_ptr<Clock> clock = Clock::system());
    ~CaptureJournal();
    CaptureJournal(const CaptureJournal&) = delete;
    CaptureJournal& operator=(const CaptureJournal&) = delete;

    const QString& filePath() const;
    bool isRecording() const;

    void record(CaptureDiagnostics::Stage stage, std::optional<qint64> code = std::nullopt,
                std::optional<CaptureDiagnostics::Details> details = std::nullopt);

    QList<CaptureDiagnostics::Event> events();
    QByteArray journal();
    QString snapshot();
    QString previousExitSummary();
    void flush();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace cw
