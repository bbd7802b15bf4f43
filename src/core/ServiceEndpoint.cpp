/*
 * Checks a user-entered base URL and API path and rebuilds them into one HTTPS URL. make trims
 * both inputs and parses the base strictly. It refuses a scheme other than HTTPS, a missing host,
 * credentials, a query or a fragment. It also refuses a path that is empty, holds "://", "?" or
 * "#", or has a ".." segment after decoding. The result is built from nothing but the lower-cased
 * host, a non-default port and the two paths joined by one slash.
 */
#include "core/ServiceEndpoint.h"

#include "core/SidekinError.h"
#include "support/TextUnits.h"

#include <QStringList>

namespace cw {

namespace {

// Strips slashes and whitespace at both ends together, so " /v1/chat/ " becomes "v1/chat"; inner
// slashes stay.
QString trimSlashesAndSpace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto skip = [](QChar c) { return c == QLatin1Char('/') || text::isWhitespace(c.unicode()); };
    while (begin < end && skip(text[begin]))
        ++begin;
    while (end > begin && skip(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// Strips only outer slashes, so "/v1/" becomes "v1" and joining with "/" leaves no doubled slash.
QString trimSlashes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char('/'))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char('/'))
        --end;
    return text.mid(begin, end - begin);
}

// A ".." segment, also when spelled with percent escapes: a server decodes "%2e%2e" to
// "..", and "%2F" to a slash that starts a new segment ("v1%2F..%2Fadmin"), so segments
// are judged after decoding.
bool hasParentSegment(const QString& path)
{
    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    const auto segments = decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& segment : segments)
        if (segment == QLatin1String(".."))
            return true;
    return false;
}

// Credentials can only be given before the host: "@" there is refused however the URL
// parser reads it, while an "@" later in the path is an ordinary character.
bool authorityHasAt(const QString& url)
{
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    const qsizetype start = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype end = url.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    return QStringView(url).mid(start, end - start).contains(QLatin1Char('@'));
}

[[noreturn]] void invalid() { throw SidekinError(ServiceEndpoint::validationMessage); }

} // namespace

QUrl ServiceEndpoint::make(const QString& baseURL, const QString& path)
{
    const QString base = text::trimmed(baseURL);
    const QString apiPath = trimSlashesAndSpace(path);

    const QUrl url(base, QUrl::StrictMode);
    if (base.isEmpty() || !url.isValid())
        invalid();
    if (url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        invalid();
    // The text scan catches an "@" before the host even when the parser reads no user name or
    // password from it.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || authorityHasAt(base)
        || url.hasQuery() || url.hasFragment())
        invalid();
    if (apiPath.isEmpty() || apiPath.contains(QLatin1String("://")) || apiPath.contains(QLatin1Char('?'))
        || apiPath.contains(QLatin1Char('#')) || hasParentSegment(apiPath))
        invalid();

    const QString basePath = trimSlashes(url.path(QUrl::FullyEncoded));
    if (hasParentSegment(basePath))
        invalid();

    QUrl result;
    result.setScheme(QStringLiteral("https"));
    result.setHost(url.host().toLower());
    // A port of -1 means none was given and 443 is the HTTPS default, so both are left out of the
    // result.
    if (url.port() != -1 && url.port() != 443)
        result.setPort(url.port());
    result.setPath(basePath.isEmpty() ? QLatin1Char('/') + apiPath
                                      : QLatin1Char('/') + basePath + QLatin1Char('/') + apiPath,
                   QUrl::TolerantMode);
    // A failure of the assembled URL throws the second message, not the validation one.
    if (!result.isValid() || result.host().isEmpty())
        throw SidekinError(invalidMessage);
    return result;
}

} // namespace cw
