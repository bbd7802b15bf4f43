#pragma once

#include "support/RawEnum.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class QDateTime;

namespace cw {

namespace dates {
enum class DateStyle;
enum class TimeStyle;
} // namespace dates

// The interface language setting. Stored data and service requests always hold English
// or raw values; the language only matters when a text is shown.
enum class AppLanguage { system, english, simplifiedChinese, traditionalChinese };

template <>
struct RawValues<AppLanguage> {
    static constexpr std::array table{
        std::pair{AppLanguage::system, std::string_view("system")},
        std::pair{AppLanguage::english, std::string_view("english")},
        std::pair{AppLanguage::simplifiedChinese, std::string_view("simplifiedChinese")},
        std::pair{AppLanguage::traditionalChinese, std::string_view("traditionalChinese")},
    };
};

// The user's preferred interface languages, most preferred first, as BCP 47 identifiers
// ("zh-TW", "en-US"). They come from the locale environment (LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG) as QLocale reads it; empty when nothing is set. Read once and kept
// while an application runs; a QEvent::LocaleChange anywhere in it has them read again.
QStringList systemPreferredLanguages();
// Has the next call read the languages again.
void forgetSystemPreferredLanguages();
// Where the languages are read from (null: the locale environment, as above); gives back the
// reader it replaces. Qt reads a Linux system's locale once per process, so tests put a
// stand-in here to see the languages change.
using SystemLanguageReader = QStringList (*)();
SystemLanguageReader setSystemLanguageReader(SystemLanguageReader reader);

// Whether a language identifier ("zh-Hant", "zh_TW", ...) names Traditional Chinese.
bool isTraditional(QStringView identifier);

// Resolution against an explicit preferred-language list (first entry counts), and against
// the system's list. `system` follows the first preferred language: Chinese when it begins
// with "zh" (case-sensitive), English when it does not or when there is none.
bool usesChinese(AppLanguage language, const QStringList& preferredLanguages);
bool usesChinese(AppLanguage language);
bool usesTraditionalChinese(AppLanguage language, const QStringList& preferredLanguages);
bool usesTraditionalChinese(AppLanguage language);

// Identifier of the locale for dates and numbers: "zh-Hant", "zh-Hans" or "en".
QString localeIdentifier(AppLanguage language, const QStringList& preferredLanguages);
QString localeIdentifier(AppLanguage language);
QLocale locale(AppLanguage language);

// A date and time written in the interface language's own styles (the program's ICU date
// formatter; Qt's own short formats print some locales' day periods as a literal "B").
QString dateText(const QDateTime& dateTime, dates::DateStyle date, dates::TimeStyle time, AppLanguage language);

// Traditional Chinese made from Simplified text with the ICU transform "Hans-Hant";
// nullopt when the transform is not available.
std::optional<QString> traditionalFromSimplified(QStringView simplified);

// The Traditional form of a Simplified text when the language resolves to Traditional
// Chinese (the text itself when the transform fails), else the text unchanged.
QString interfaceText(AppLanguage language, const QString& text);

} // namespace cw
