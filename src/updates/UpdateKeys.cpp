#include "updates/UpdateKeys.h"

namespace cw {

QList<QByteArray> UpdateKeys::publicKeys()
{
    // Base64 of each raw key, newest first.
    static const char* const keys[] = {
        "LwE/9b7icv69H6usMHCgtFQkVZrotDhY7uMtLVF8JNM=",
    };
    QList<QByteArray> result;
    for (const char* key : keys)
        result.append(QByteArray::fromBase64(QByteArray(key)));
    return result;
}

QUrl UpdateKeys::feedURL()
{
    // Served directly (no redirect to another host), as the engine requires.
    return QUrl(QStringLiteral("https://cuewright.github.io/updates/linux/appcast.json"));
}

} // namespace cw
