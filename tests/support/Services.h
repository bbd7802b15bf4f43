#pragma once

#include <QTest>

// Tests that need a real service (audio server, secret service, X server) skip when the
// harness could not start it, except under CUEWRIGHT_REQUIRE_SERVICES=1 (CI), where a
// missing service is a failure.
namespace cw::test {
inline bool servicesRequired() { return qEnvironmentVariable("CUEWRIGHT_REQUIRE_SERVICES") == QLatin1String("1"); }
inline bool haveService(const char* flag) { return qEnvironmentVariable(flag) == QLatin1String("1"); }
} // namespace cw::test

// Use in a test function: CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
#define CW_REQUIRE_SERVICE(flag, name)                                                             \
    do {                                                                                           \
        if (!cw::test::haveService(flag)) {                                                        \
            if (cw::test::servicesRequired())                                                      \
                QFAIL(name " is required but the test harness did not start it");                 \
            QSKIP(name " is not running (run the suite through scripts/test)");                    \
        }                                                                                          \
    } while (false)
