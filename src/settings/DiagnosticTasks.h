#pragma once

#include "diagnostics/DiagnosticBundle.h"

#include <QCoroTask>

#include <functional>

namespace cw {

// The sheets' blocking work on the thread pool. (Kept out of the widget files, whose
// headers name a function that clashes with the pool helper's namespace.)
QCoro::Task<DiagnosticBundle::Scan> scanInBackground(std::function<DiagnosticBundle::Scan()> scan);
QCoro::Task<QString> textInBackground(std::function<QString()> make);
// True when `work` returned, false when it threw.
QCoro::Task<bool> succeedsInBackground(std::function<void()> work);

} // namespace cw
