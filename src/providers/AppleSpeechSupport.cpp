/*
 * Answers whether the on-device transcriber and a language's asset are present, and installs that
 * asset, through the given speech layer. A language first maps to a supported locale, and that
 * locale is reserved before its asset is checked or downloaded.
 */
#include "providers/AppleSpeechSupport.h"

#include "core/SidekinError.h"
#include "support/CancelledError.h"

namespace cw {

bool AppleSpeechSupport::available(const std::shared_ptr<OnDeviceSpeech>& speech)
{
    return speech && speech->transcriberAvailable();
}

QCoro::Task<bool> AppleSpeechSupport::installed(AppleSpeechLanguage language, std::shared_ptr<OnDeviceSpeech> speech)
{
    if (!available(speech))
        co_return false;
    // A language with no supported locale reads as not installed here, while install() throws
    // requirementMessage for it.
    const std::optional<QString> locale = speech->supportedLocale(rawValue(language));
    if (!locale)
        co_return false;
    try {
        QCoro::Task<> reserving = speech->reserve(*locale);
        co_await std::move(reserving);
        QCoro::Task<bool> checking = speech->assetInstalled(*locale);
        const bool installed = co_await std::move(checking);
        co_return installed;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> AppleSpeechSupport::install(AppleSpeechLanguage language, CancelToken token,
                                          std::shared_ptr<OnDeviceSpeech> speech)
{
    const std::optional<QString> locale =
        available(speech) ? speech->supportedLocale(rawValue(language)) : std::nullopt;
    if (!locale)
        throw SidekinError(requirementMessage);
    QCoro::Task<> reserving = speech->reserve(*locale);
    co_await std::move(reserving);
    QCoro::Task<> installing = speech->downloadAndInstall(*locale, token);
    co_await std::move(installing);
    // This check runs after the download returns, so a cancelled token gives CancelledError even
    // when the download itself completed.
    throwIfCancelled(token);
}

} // namespace cw
