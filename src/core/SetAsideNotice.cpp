#include "core/SetAsideNotice.h"

#include "support/IcuRegex.h"

#include <QStringView>

namespace cw::SetAsideNotice {

namespace {

// The one English sentence; the interface finds it by the pattern made from these words.
constexpr QStringView kSentence =
    u"Copies of documents the knowledge database no longer listed were kept in “%1”; import them again to search them.";

} // namespace

QString text(const QString& folder) { return kSentence.toString().arg(folder); }

QString pattern()
{
    return QLatin1Char('^') + cw::text::IcuRegex::literal(kSentence).arg(QStringLiteral("(.*)")) + QLatin1Char('$');
}

} // namespace cw::SetAsideNotice
