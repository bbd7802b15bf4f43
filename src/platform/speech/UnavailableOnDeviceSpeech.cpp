#include "platform/OnDeviceSpeech.h"

#include "core/SidekinError.h"

namespace cw {

namespace {

// Linux has no on-device transcriber of the operating system: everything reports that.
// The transcriber being unavailable is what callers ask first, so the rest is never reached
// on the usual paths; if it is, it fails with the same reason instead of pretending.
class UnavailableOnDeviceSpeech final : public OnDeviceSpeech {
public:
    bool transcriberAvailable() const override { return false; }
    std::optional<QString> supportedLocale(const QString&) const override { return std::nullopt; }

    QCoro::Task<> reserve(QString) override
    {
        throw SidekinError(requirementMessage);
        co_return;
    }
    QCoro::Task<bool> assetInstalled(QString) override { co_return false; }
    QCoro::Task<> downloadAndInstall(QString, CancelToken) override
    {
        throw SidekinError(requirementMessage);
        co_return;
    }
    std::shared_ptr<OnDeviceTranscriber> makeTranscriber(QString) override { return nullptr; }
    std::unique_ptr<SpeechAudioConverter> makeConverter(const SpeechAudioFormat&, const SpeechAudioFormat&) override
    {
        return nullptr;
    }
};

} // namespace

std::shared_ptr<OnDeviceSpeech> onDeviceSpeech()
{
    static const auto speech = std::make_shared<UnavailableOnDeviceSpeech>();
    return speech;
}

} // namespace cw
