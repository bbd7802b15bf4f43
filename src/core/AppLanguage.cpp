#include "core/AppLanguage.h"

#include "support/LocaleDates.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <utility>

namespace cw {

namespace {

std::optional<QString> firstOf(const QStringList& languages)
{
    if (languages.isEmpty())
        return std::nullopt;
    return languages.first();
}

bool beginsWithZh(const QStringList& languages)
{
    const auto first = firstOf(languages);
    return first && first->startsWith(QLatin1String("zh"), Qt::CaseSensitive);
}

// ICU transliterators are not safe to share between threads; building one costs a few
// milliseconds, so each thread keeps its own. A failed build is remembered as null.
const icu::Transliterator* hansToHant()
{
    thread_local const std::unique_ptr<icu::Transliterator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance(icu::UnicodeString(u"Hans-Hant"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            t.reset();
        return t;
    }();
    return instance.get();
}

QStringList readSystemPreferredLanguages()
{
    QStringList languages = QLocale::system().uiLanguages();
    // Qt reports the POSIX locale as "C": that is no language preference at all.
    languages.removeIf([](const QString& id) { return id == QLatin1String("C") || id == QLatin1String("POSIX"); });
    return languages;
}

// The system's languages as last read. Every text of a window that follows the system is
// resolved through them, and reading them means parsing and expanding each locale name, so
// they are read once and again only after the application hears that the locale changed.
struct PreferredLanguages {
    std::mutex mutex;
    std::optional<QStringList> languages;
    bool watching = false;
    SystemLanguageReader read = readSystemPreferredLanguages;
};

PreferredLanguages& preferred()
{
    static PreferredLanguages instance;
    return instance;
}

// Forgets the languages read when a locale change passes through the application.
class LocaleChangeWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LocaleChange)
            forgetSystemPreferredLanguages();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QStringList systemPreferredLanguages()
{
    PreferredLanguages& cache = preferred();
    std::lock_guard lock(cache.mutex);
    if (!cache.watching) {
        // Installed from the application's own thread, where its events are delivered.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            app->installEventFilter(new LocaleChangeWatch(app));
            cache.watching = true;
        }
    }
    if (!cache.watching)
        return cache.read(); // no application yet to hear of a change
    if (!cache.languages)
        cache.languages = cache.read();
    return *cache.languages;
}

void forgetSystemPreferredLanguages()
{
    PreferredLanguages& cache = preferred();
    std::lock_guard lock(cache.mutex);
    cache.languages.reset();
}

SystemLanguageReader setSystemLanguageReader(SystemLanguageReader reader)
{
    PreferredLanguages& cache = preferred();
    std::lock_guard lock(cache.mutex);
    cache.languages.reset();
    return std::exchange(cache.read, reader ? reader : readSystemPreferredLanguages);
}

bool isTraditional(QStringView identifier)
{
    const QString normalised = identifier.toString().replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
    const QStringList parts = normalised.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() != QLatin1String("zh"))
        return false;
    if (parts.contains(QLatin1String("hans")))
        return false;
    for (const char* marker : {"hant", "tw", "hk", "mo"})
        if (parts.contains(QLatin1String(marker)))
            return true;
    return false;
}

bool usesChinese(AppLanguage language, const QStringList& preferredLanguages)
{
    switch (language) {
    case AppLanguage::english: return false;
    case AppLanguage::simplifiedChinese:
    case AppLanguage::traditionalChinese: return true;
    case AppLanguage::system: return beginsWithZh(preferredLanguages);
    }
    return false;
}

bool usesChinese(AppLanguage language)
{
    if (language != AppLanguage::system)
        return usesChinese(language, {});
    return usesChinese(language, systemPreferredLanguages());
}

bool usesTraditionalChinese(AppLanguage language, const QStringList& preferredLanguages)
{
    switch (language) {
    case AppLanguage::english:
    case AppLanguage::simplifiedChinese: return false;
    case AppLanguage::traditionalChinese: return true;
    case AppLanguage::system: return isTraditional(firstOf(preferredLanguages).value_or(QStringLiteral("en")));
    }
    return false;
}

bool usesTraditionalChinese(AppLanguage language)
{
    if (language != AppLanguage::system)
        return usesTraditionalChinese(language, {});
    return usesTraditionalChinese(language, systemPreferredLanguages());
}

QString localeIdentifier(AppLanguage language, const QStringList& preferredLanguages)
{
    if (usesTraditionalChinese(language, preferredLanguages))
        return QStringLiteral("zh-Hant");
    if (language == AppLanguage::simplifiedChinese
        || (language == AppLanguage::system && beginsWithZh(preferredLanguages)))
        return QStringLiteral("zh-Hans");
    return QStringLiteral("en");
}

QString localeIdentifier(AppLanguage language)
{
    if (language != AppLanguage::system)
        return localeIdentifier(language, {});
    return localeIdentifier(language, systemPreferredLanguages());
}

QLocale locale(AppLanguage language) { return QLocale(localeIdentifier(language)); }

QString dateText(const QDateTime& dateTime, dates::DateStyle date, dates::TimeStyle time, AppLanguage language)
{
    return dates::localized(dateTime, date, time, localeIdentifier(language));
}

std::optional<QString> traditionalFromSimplified(QStringView simplified)
{
    const icu::Transliterator* transform = hansToHant();
    if (!transform)
        return std::nullopt;
    icu::UnicodeString text(reinterpret_cast<const UChar*>(simplified.utf16()), int32_t(simplified.size()));
    transform->transliterate(text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString interfaceText(AppLanguage language, const QString& text)
{
    if (!usesTraditionalChinese(language))
        return text;
    return traditionalFromSimplified(text).value_or(text);
}

} // namespace cw
