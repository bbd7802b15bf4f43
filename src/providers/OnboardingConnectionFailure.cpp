/*
 * Turns an error from a service connection test into one of the failure classes, and gives each
 * class a title and a detail text in English or Chinese through ServiceGuide::text. classify
 * unwraps the exception pointer and tries its clues in a fixed order: an HTTP failure's own kind,
 * then a kind recognised in the message text, then a transport code, then the exact timeout and
 * network messages of the analysis probe and the live protocol. title and detail are separate
 * lookups on the class alone, and each ends on a generic service text.
 */
#include "providers/OnboardingConnectionFailure.h"

#include "core/ServiceGuide.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "providers/AnalysisConnectionProbe.h"
#include "providers/LiveProtocol.h"
#include "providers/TransportError.h"

namespace cw::OnboardingConnectionFailures {

namespace {

using F = OnboardingConnectionFailure;

// Maps an HTTP failure kind one to one onto a failure class; the service kind, and any value
// outside the listed cases, reach the fallback after the switch.
F fromKind(ServiceHTTPFailure::Kind kind)
{
    switch (kind) {
    case ServiceHTTPFailure::Kind::authentication: return F::authentication;
    case ServiceHTTPFailure::Kind::billing: return F::billing;
    case ServiceHTTPFailure::Kind::permission: return F::permission;
    case ServiceHTTPFailure::Kind::model: return F::model;
    case ServiceHTTPFailure::Kind::parameters: return F::parameters;
    case ServiceHTTPFailure::Kind::rateLimit: return F::rateLimit;
    case ServiceHTTPFailure::Kind::service: break;
    }
    return F::service;
}

} // namespace

OnboardingConnectionFailure classify(const std::exception_ptr& error)
{
    // A null pointer carries no error to inspect, so it counts as an unspecified service failure.
    if (!error)
        return F::service;
    QString description;
    std::optional<TransportError::Code> transport;
    // Rethrowing is how the dynamic type is found. The first matching handler wins, so
    // ServiceHTTPFailure and TransportError are tested before SidekinError and std::exception. An
    // exception of any other type leaves both description and transport unset.
    try {
        std::rethrow_exception(error);
    } catch (const ServiceHTTPFailure& failure) {
        // An HTTP failure already carries its kind, so none of the message checks below apply to
        // it.
        return fromKind(failure.kind());
    } catch (const TransportError& failure) {
        description = failure.message();
        transport = failure.code();
    } catch (const SidekinError& failure) {
        description = failure.message();
    } catch (const std::exception& failure) {
        description = QString::fromUtf8(failure.what());
    } catch (...) {
    }

    // The message is tried before the transport code, so a transport error whose message names an
    // HTTP kind (a rate limit, say) is reported as that kind rather than as network.
    if (const auto kind = ServiceHTTPFailure::kindFromSafeMessage(description))
        return fromKind(*kind);
    // Every transport code other than timedOut counts as a network problem.
    if (transport)
        return *transport == TransportError::Code::timedOut ? F::timeout : F::network;
    // These are exact string comparisons against other components' message constants; a message
    // that differs in any character falls through to service.
    if (description == AnalysisConnectionProbe::timedOutMessage || description == LiveProtocol::startupTimeoutMessage)
        return F::timeout;
    if (description == LiveProtocol::networkMessage || description == LiveProtocol::offlineMessage)
        return F::network;
    return F::service;
}

QString title(OnboardingConnectionFailure failure, AppLanguage language)
{
    // Both strings are passed as UTF-8 and ServiceGuide::text chooses between them by language.
    const auto text = [language](const char* english, const char* chinese) {
        return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
    };
    switch (failure) {
    case F::authentication: return text("API key invalid or expired", "密钥无效或已过期");
    case F::billing: return text("API balance or usage limit reached", "API 余额或额度不足");
    case F::permission: return text("Access denied", "访问权限不足");
    case F::model: return text("Model or endpoint unavailable", "模型或接口不可用");
    case F::parameters: return text("Unsupported request configuration", "请求参数不受支持");
    case F::rateLimit: return text("Request frequency or quota limit", "请求频率或额度受限");
    case F::timeout: return text("Connection test timed out", "连接测试超时");
    case F::network: return text("Network issue", "网络异常");
    case F::service: break;
    }
    // Reached for service and for any value the switch does not list.
    return text("Connection test failed", "连接测试失败");
}

QString detail(OnboardingConnectionFailure failure, AppLanguage language)
{
    const auto text = [language](const char* english, const char* chinese) {
        return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
    };
    switch (failure) {
    case F::authentication:
        return text("The key may be incorrect, expired or revoked. Create a new key and confirm it matches this "
                    "provider and region.",
                    "密钥可能填写错误、已过期或被撤销。请在服务商平台重新创建密钥，并确认服务商与地域匹配。");
    case F::billing:
        return text("Check whether API billing needs a top-up, credits have expired, or a spending limit was reached; "
                    "then test again.",
                    "请到服务商的 API 账单页检查：是否尚未充值、余额已用完、额度已过期或达到用量上限；处理后重新测试。");
    case F::permission:
        return text("Check your account's model access and regional restrictions.", "请检查账户的模型访问权限及地区限制。");
    case F::model:
        return text("Check the API Model ID and endpoint. A 404 can mean the model or API path does not exist.",
                    "请检查 API Model ID 与接口地址；404 可能表示模型或接口路径不存在。");
    case F::parameters:
        return text("Check the model ID and its supported reasoning parameters.", "请检查模型 ID 及该模型支持的推理参数。");
    case F::rateLimit:
        return text("Retry later. If it persists, check API balance and usage limits; a 429 alone does not confirm "
                    "missing funds.",
                    "请稍后重试；若持续失败，再检查 API 余额与用量上限。仅凭 429 无法确认是否未充值。");
    case F::timeout:
        return text("The service did not answer in time. Retry, or choose a faster model or lower effort.",
                    "服务未及时返回回答，可重试或选择更快的模型及更低推理档位。");
    case F::network:
        return text("Check your network and service address, then retry or set up later.",
                    "请检查网络及服务地址后重试，也可以稍后设置。");
    case F::service: break;
    }
    // The generic detail for service and for any unlisted value.
    return text("The service did not provide a specific cause. Check API billing and whether the key has expired or "
                "been revoked, then retry.",
                "服务未返回明确原因。可检查 API 是否已充值，以及密钥是否已过期或被撤销，再重试。");
}

} // namespace cw::OnboardingConnectionFailures
