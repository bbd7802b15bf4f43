/*
 * Checks names read from an archive or package and turns an accepted one into a relative path with
 * single "/" separators. parts() runs the checks every name needs and keeps the meaningful parts;
 * inside() joins them and rejects an empty plain result; isPlainName() takes a name only when
 * inside() returns it unchanged. linkStaysInside() resolves a link's target against the link's
 * folder, popping one part per "..".
 */
#include "support/ArchivePath.h"

#include <QStringList>

namespace cw::ArchivePath {

namespace {

// The parts of `name` after the checks every name needs; nullopt when it fails one.
std::optional<QList<QStringView>> parts(QStringView name, Form form)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0))
        || name.contains(QChar(QChar::ReplacementCharacter)))
        return std::nullopt;
    if (name.toUtf8().size() > maxPathBytes)
        return std::nullopt;
    QStringView body = name;
    // A folder entry's one trailing "/" is allowed in either form.
    if (body.endsWith(u'/'))
        body.chop(1);
    QList<QStringView> kept;
    for (const QStringView part : body.split(u'/')) {
        if (part == u"..")
            return std::nullopt;
        // Empty parts come from "//" or a leading "./".
        if (part.isEmpty() || part == u".") {
            if (form == Form::plain)
                return std::nullopt;
            continue;
        }
        if (part.toUtf8().size() > maxPartBytes)
            return std::nullopt;
        kept.append(part);
    }
    return kept;
}

} // namespace

std::optional<QString> inside(QStringView name, Form form)
{
    const auto kept = parts(name, form);
    if (!kept)
        return std::nullopt;
    QString path;
    for (const QStringView part : *kept) {
        if (!path.isEmpty())
            path += u'/';
        path += part;
    }
    // An empty path stands for the folder itself, which only the lenient form takes.
    if (path.isEmpty() && form == Form::plain)
        return std::nullopt;
    return path;
}

bool isPlainName(QStringView name)
{
    // The "/" test rejects "a/", which inside() would shorten to "a" anyway; "a" itself passes.
    return !name.contains(u'/') && inside(name) == name.toString();
}

bool linkStaysInside(QStringView linkPath, QStringView target)
{
    if (target.isEmpty() || target.startsWith(u'/') || target.contains(u'\\') || target.contains(QChar(0))
        || target.toUtf8().size() > maxPathBytes)
        return false;
    // Where the link sits, then the target's parts from there.
    QList<QStringView> resolved = linkPath.split(u'/', Qt::SkipEmptyParts);
    // Dropping the link's own name starts from its folder: "a/b/l" with "../../x" pops "b", then
    // "a", and stays inside, while "../../../x" climbs out.
    if (!resolved.isEmpty())
        resolved.removeLast();
    for (const QStringView part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
    }
    return true;
}

} // namespace cw::ArchivePath
