#pragma once

#include "audio/CaptureManagerBase.h"

#include <QCoroTask>

namespace cw {

// Captures the microphone (the user, "You", or the whole room in person): a record stream
// on the audio server's default input in the device's own format, converted to mono 16-bit
// PCM at the configured rate and delivered through onPCM16. When the default input moves
// elsewhere or the device goes away it stops and asks the user to restart listening; it
// never restarts by itself. Everything belongs to the GUI thread.
class MicCaptureManager : public CaptureManagerBase {
    Q_OBJECT

public:
    static constexpr quint32 tapFramesPerBuffer = 2048;

    static inline const QString noMicrophoneMessage =
        QStringLiteral("No microphone was found. Connect one, then start listening again.");

    explicit MicCaptureManager(AudioServerConnector connector = audioServerConnector(), QObject* parent = nullptr);
    ~MicCaptureManager() override;

    double outputSampleRate() const { return m_pcmConverter->targetSampleRate(); }

    // Ignored while capturing.
    void configure(double sampleRate);

    // Returns once capture runs, or failed (see lastError), or a stop overtook it.
    QCoro::Task<> start();
    void stop();

protected:
    void streamNotice(const QUuid& streamID, const AudioStreamNotice& notice) override;

private:
    std::shared_ptr<PCMConverter> m_pcmConverter;
};

} // namespace cw
