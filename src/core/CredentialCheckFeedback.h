#pragma once

#include "core/AppLanguage.h"

#include <QString>

namespace cw {

// The outcome of the key editor's saved-key check, as its popover shows it.
enum class CredentialCheckFeedback { checking, found, missing, authorization, failed };

// checking wins; then a found key; then a key that needs authorization; then "missing"
// when the status is exactly "No credential available."; anything else is a failure.
CredentialCheckFeedback resolveCredentialCheck(bool checking, bool available, bool authorization,
                                               const QString& status);

QString title(CredentialCheckFeedback feedback, AppLanguage language);
QString message(CredentialCheckFeedback feedback, AppLanguage language);
// Symbol name; the interface maps it to an icon.
QString symbol(CredentialCheckFeedback feedback);

} // namespace cw
