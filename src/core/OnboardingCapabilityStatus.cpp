/*
 * Turns capability states into badge text, a symbol name and a green flag. It also derives a
 * status from the raw state of a local model, the system recogniser or the question-detection
 * runtime. title and icon switch over the statuses and fall back after the switch, so off (and,
 * for icons, unavailable) gets the default text or symbol. local, apple and ruvi each check their
 * conditions in a fixed priority.
 */
#include "core/OnboardingCapabilityStatus.h"

#include "core/ServiceGuide.h"

namespace cw::OnboardingCapability {

using S = OnboardingCapabilityStatus;

QString title(OnboardingCapabilityStatus status, AppLanguage language)
{
    // Chooses the English or Chinese string through ServiceGuide::text by the given language.
    const auto text = [language](const char* english, const char* chinese) {
        return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
    };
    switch (status) {
    case S::ready: return text("Ready", "已就绪");
    case S::download: return text("Not downloaded", "未下载");
    case S::installed: return text("Installed", "已安装");
    case S::verify: return text("Unverified", "待验证");
    case S::downloading: return text("Downloading", "下载中");
    case S::queued: return text("Queued", "等待下载");
    case S::verifying: return text("Verifying", "验证中");
    case S::loadFailed: return text("Load failed", "加载失败");
    case S::downloadFailed: return text("Download failed", "下载失败");
    case S::configure: return text("Setup needed", "待配置");
    case S::attention: return text("Needs attention", "需处理");
    case S::unavailable: return text("Unavailable", "不可用");
    case S::off: break;
    }
    return text("Not enabled", "未启用");
}

QString helpText(OnboardingCapabilityStatus status, AppLanguage language)
{
    // Only verify gets a longer explanation; every other status reuses its title.
    if (status == S::verify)
        return ServiceGuide::text(QStringLiteral("Installed resources or saved settings still need runtime verification."),
                                  QStringLiteral("已安装的资源或已保存的配置仍需运行验证。"), language);
    return title(status, language);
}

QString icon(OnboardingCapabilityStatus status)
{
    switch (status) {
    case S::ready: return QStringLiteral("checkmark.circle.fill");
    case S::download: return QStringLiteral("arrow.down.circle");
    case S::installed: return QStringLiteral("internaldrive");
    case S::verify:
    case S::verifying: return QStringLiteral("circle.dotted");
    case S::downloading: return QStringLiteral("arrow.down");
    case S::queued: return QStringLiteral("clock");
    case S::loadFailed:
    case S::downloadFailed:
    case S::configure:
    case S::attention: return QStringLiteral("exclamationmark.circle");
    case S::unavailable:
    case S::off: break;
    }
    return QStringLiteral("minus.circle");
}

bool isGood(OnboardingCapabilityStatus status) { return status == S::ready || status == S::installed; }

OnboardingCapabilityStatus local(LocalModelKind kind, std::optional<LocalModelKind> downloading,
                                 const QList<LocalModelKind>& queued, const QSet<LocalModelKind>& installed,
                                 const QSet<LocalModelKind>& failed)
{
    // The order of checks sets priority. A kind that is both queued and installed reports queued.
    // One that is both installed and in failed reports installed, so a later successful install
    // hides an old failure.
    if (downloading == kind)
        return S::downloading;
    if (queued.contains(kind))
        return S::queued;
    if (installed.contains(kind))
        return S::installed;
    if (failed.contains(kind))
        return S::downloadFailed;
    return S::download;
}

// busy outranks verification, so an unverified recogniser still reports downloading while busy. A
// verified one reports ready only when installed.
OnboardingCapabilityStatus apple(bool available, bool installed, bool busy, bool verified)
{
    if (!available)
        return S::unavailable;
    if (busy)
        return S::downloading;
    if (!verified)
        return S::verify;
    return installed ? S::ready : S::download;
}

OnboardingCapabilityStatus ruvi(RuviRuntimeStatus status)
{
    switch (status) {
    case RuviRuntimeStatus::unsupported: return S::unavailable;
    case RuviRuntimeStatus::notInstalled: return S::download;
    case RuviRuntimeStatus::installed: return S::installed;
    case RuviRuntimeStatus::installing: return S::downloading;
    case RuviRuntimeStatus::loading: return S::verifying;
    case RuviRuntimeStatus::ready: return S::ready;
    // failed falls through to attention.
    case RuviRuntimeStatus::failed: break;
    }
    return S::attention;
}

} // namespace cw::OnboardingCapability
