#pragma once

#include "audio/CaptureManagerBase.h"

#include <QCoroTask>

namespace cw {

// Captures what the computer plays (the other side of a call, "Them"): a record stream on
// the monitor of the audio server's default output, delivered as mono 16-bit PCM at the
// configured rate through onPCM16. When another output becomes the default (a headset
// plugged in mid-call), the stream moves to its monitor and carries on. Failures are
// published in lastError, never thrown; while capturing, lastError may also hold the notice
// that the output changed. Everything belongs to the GUI thread.
class AudioCaptureManager : public CaptureManagerBase {
    Q_OBJECT

public:
    enum class CaptureError {
        noMonitorSource, // the server has no output whose sound could be captured
    };

    // The server hands us this rate in the output's own channels; the converter mixes them
    // to mono and changes the rate, if asked to.
    static constexpr double streamSampleRate = 24000;
    static constexpr quint32 streamChannels = 1;
    static constexpr quint32 streamFramesPerBuffer = 480; // 20 ms

    static inline const QString outputChangedMessage = QStringLiteral(
        "The audio output changed. System audio now comes from the new default output.");

    explicit AudioCaptureManager(AudioServerConnector connector = audioServerConnector(), QObject* parent = nullptr);
    ~AudioCaptureManager() override;

    double outputSampleRate() const { return m_outputSampleRate; }

    // Ignored while capturing.
    void configure(double sampleRate);

    // Returns once capture runs, or failed (see lastError), or a stop overtook it.
    QCoro::Task<> start();
    QCoro::Task<> stop();

protected:
    // The stream stopped: whatever the notice, nothing arrives until a new start.
    void streamNotice(const QUuid& streamID, const AudioStreamNotice& notice) override;

private:
    // `message` instead of the error's own description, where the user needs another word.
    void failStart(const AudioServerError& error, const std::optional<QString>& message = std::nullopt);
    static QString humanReadable(const AudioServerError& error);

    double m_outputSampleRate = 24000;
};

} // namespace cw
