#pragma once

#include "core/AppLanguage.h"

#include <QString>

namespace cw {

// The update texts are written in Chinese first. This shows one in the interface language:
// the English row of the text table for English (a leading fixed part such as "当前版本："
// is matched on its own, so versions and dates may follow it), Traditional Chinese made from
// the Simplified text.
QString updateText(AppLanguage language, const QString& simplified);

} // namespace cw
