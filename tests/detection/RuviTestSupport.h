#pragma once

// Helpers shared by the question-detection runtime tests.

#include "core/SidekinError.h"
#include "detection/RuviRuntimeError.h"
#include "detection/RuviWorker.h"
#include "support/CancelledError.h"
#include "support/SystemError.h"
#include "support/WaitFor.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace cw::test {

inline const QString kSystemPython = QStringLiteral("/usr/bin/python3");

// A worker running the scripted fake (tests/detection/fixtures/fake_ruvi_worker.py) with
// the given options.
inline std::shared_ptr<RuviWorker> fakeRuviWorker(QStringList options = {}, RuviWorker::Transfer transfer = {},
                                                  RuviWorker::File file = {}, RuviWorker::Status status = {})
{
    QStringList arguments{QStringLiteral("-I"), QStringLiteral("-B"), QStringLiteral(CW_FAKE_RUVI_WORKER)};
    arguments += options;
    return std::make_shared<RuviWorker>(kSystemPython, arguments, std::move(transfer), std::move(file),
                                        std::move(status));
}

inline QString ruviFailure(RuviRuntimeError::Code code) { return QStringLiteral("ruvi:%1").arg(int(code)); }

// How a task ended, as one comparable text: "" on success, "cancelled", ruviFailure(code),
// "system: " and the description, or another error's message.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        cw::test::waitFor(std::move(task));
        return {};
    } catch (const CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (const RuviRuntimeError& error) {
        return ruviFailure(error.code());
    } catch (const SidekinError& error) {
        return error.message();
    } catch (const SystemError& error) {
        return QStringLiteral("system: ") + error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace cw::test
