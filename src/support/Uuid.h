#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace cw {

// Upper-case canonical text with hyphens, the form every stored identifier takes.
QString uuidText(const QUuid& uuid);
QString newUuidText();

// Only the canonical 36-character form (either letter case); anything else is nullopt,
// so an identifier that reaches a path or a query is always exactly a UUID.
std::optional<QUuid> parseUuid(const QString& text);

} // namespace cw
