/*
 * Turns the state of the key editor's saved-key check into one feedback value, then gives that
 * value's title, message and symbol name. All five text sets are function-local statics holding
 * UTF-16 literals, and title and message convert both languages and let ServiceGuide::text choose
 * by the language passed in.
 */
#include "core/CredentialCheckFeedback.h"

#include "core/CredentialState.h"
#include "core/ServiceGuide.h"

namespace cw {

namespace {

// Pointers to string literals with static lifetime, turned into QString only when a caller asks.
struct Texts {
    const char16_t* titleEnglish;
    const char16_t* titleChinese;
    const char16_t* messageEnglish;
    const char16_t* messageChinese;
    const char16_t* symbol;
};

const Texts& texts(CredentialCheckFeedback feedback)
{
    static const Texts checking{u"Checking saved key…", u"正在检查已保存的密钥…", u"Checking this service's saved key…",
                                u"正在检查当前服务的已保存密钥…", u"clock"};
    static const Texts found{u"Saved key found", u"已找到保存的密钥",
                             u"Saved key found. This check only reads the keyring; no API request was made.",
                             u"已找到保存的密钥。本次仅检查本机密钥环，未发送 API 请求。", u"checkmark.circle.fill"};
    static const Texts missing{u"No saved key found", u"未找到已保存的密钥",
                               u"No saved key was found for this service. Enter a key above and save it.",
                               u"未找到当前服务的已保存密钥，请在上方输入并保存。", u"key.horizontal"};
    static const Texts authorization{
        u"Keyring authorization required", u"需要密钥环授权",
        u"Keyring authorization is required. Check again and approve the system authorization dialog.",
        u"需要密钥环授权，请再次检查并完成系统授权。", u"lock.circle"};
    static const Texts failed{u"Could not read saved key", u"密钥读取失败",
                              u"Could not read the saved key. Check the keyring status above and try again.",
                              u"读取已保存密钥失败，请查看上方密钥环状态后重试。", u"exclamationmark.triangle"};
    // The failed case breaks to the final return, so a value outside the five named ones also gets
    // the failure texts.
    switch (feedback) {
    case CredentialCheckFeedback::checking: return checking;
    case CredentialCheckFeedback::found: return found;
    case CredentialCheckFeedback::missing: return missing;
    case CredentialCheckFeedback::authorization: return authorization;
    case CredentialCheckFeedback::failed: break;
    }
    return failed;
}

} // namespace

// Order decides ties: checking wins even when available is also true, and a found key outranks a
// set authorization flag.
CredentialCheckFeedback resolveCredentialCheck(bool checking, bool available, bool authorization,
                                               const QString& status)
{
    if (checking)
        return CredentialCheckFeedback::checking;
    if (available)
        return CredentialCheckFeedback::found;
    if (authorization)
        return CredentialCheckFeedback::authorization;
    // Exact match only: a status lacking the final period, or any other text, resolves to failed.
    if (status == CredentialState::unavailableMessage)
        return CredentialCheckFeedback::missing;
    return CredentialCheckFeedback::failed;
}

QString title(CredentialCheckFeedback feedback, AppLanguage language)
{
    const Texts& t = texts(feedback);
    return ServiceGuide::text(QString::fromUtf16(t.titleEnglish), QString::fromUtf16(t.titleChinese), language);
}

QString message(CredentialCheckFeedback feedback, AppLanguage language)
{
    const Texts& t = texts(feedback);
    return ServiceGuide::text(QString::fromUtf16(t.messageEnglish), QString::fromUtf16(t.messageChinese), language);
}

// Not localized; the same name serves both languages.
QString symbol(CredentialCheckFeedback feedback) { return QString::fromUtf16(texts(feedback).symbol); }

} // namespace cw
