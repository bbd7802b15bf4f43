#pragma once

#include "core/SidekinError.h"

#include <QString>

#include <exception>

namespace cw::service_text {

// Said when a cloud feature needs the OpenAI key and none has been read.
inline const QString noCredential = QStringLiteral(
    "Credential not available yet. Unlock the keyring and use Check keyring in Settings, or save an API key there.");

// An error as the interface shows it.
inline QString describe(const std::exception& error)
{
    if (const auto* sidekin = dynamic_cast<const SidekinError*>(&error))
        return sidekin->message();
    return QString::fromUtf8(error.what());
}

} // namespace cw::service_text
