#pragma once

#include "core/DebugLog.h"

#include <QFile>
#include <QString>

namespace cw::test {

// Everything the debug log holds, once the lines queued so far are written.
inline QString debugLogText()
{
    DebugLog::flush();
    QFile file(DebugLog::filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace cw::test
