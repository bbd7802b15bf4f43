#pragma once

#include "core/AppLanguage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cw {

// Interface texts that exist in the program only in English, shown in the interface
// language. Chinese comes from the English/Simplified Chinese table in
// resources/l10n/strings.json (compiled in), then from a few rules for texts with variable
// parts; Traditional Chinese is derived from the Simplified result. Texts nobody knows
// stay English.
class L10n {
public:
    struct Entry {
        QString english;
        QString simplifiedChinese;
    };

    static QString text(const QString& text, AppLanguage language);
    static QString text(const QString& text, AppLanguage language, const QStringList& preferredLanguages);

    // The table in file order, and a lookup by exact English key.
    static const QList<Entry>& entries();
    static std::optional<QString> simplifiedChinese(const QString& english);

    // A few windows take their texts in Chinese first (the update section): the English row
    // whose Simplified Chinese is `simplified`, nullopt where no row has it.
    static std::optional<QString> english(const QString& simplified);
};

} // namespace cw
