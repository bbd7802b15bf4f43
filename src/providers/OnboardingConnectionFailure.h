#pragma once

#include "core/AppLanguage.h"

#include <QString>

#include <exception>

namespace cw {

// Why a connection test of a service failed, in nine classes the user can act on.
enum class OnboardingConnectionFailure {
    authentication,
    billing,
    permission,
    model,
    parameters,
    rateLimit,
    timeout,
    network,
    service,
};

namespace OnboardingConnectionFailures {

// Sorts any error of a connection test; what matches nothing specific is `service`.
OnboardingConnectionFailure classify(const std::exception_ptr& error);
QString title(OnboardingConnectionFailure failure, AppLanguage language);
QString detail(OnboardingConnectionFailure failure, AppLanguage language);

} // namespace OnboardingConnectionFailures

} // namespace cw
