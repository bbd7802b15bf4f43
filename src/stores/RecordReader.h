#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace cw {

// Reads the fields of one stored JSON object under the rules of the session files: a
// required key that is missing, or any value of the wrong type, spoils the whole object
// (ok() turns false and stays false); an optional key that is missing or null is absent;
// keys nobody asks for are ignored. Dates are strict ISO 8601 with whole seconds and a zone.
class RecordReader {
public:
    explicit RecordReader(const QJsonObject& object) : m_object(object) {}

    bool ok() const { return m_ok; }

    QString string(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    qint64 integer(const QString& key);
    std::optional<qint64> optionalInteger(const QString& key);
    bool boolean(const QString& key);
    QUuid uuid(const QString& key);
    QDateTime date(const QString& key);
    std::optional<QDateTime> optionalDate(const QString& key);
    QJsonArray array(const QString& key);
    std::optional<QJsonArray> optionalArray(const QString& key);
    std::optional<QStringList> optionalStrings(const QString& key);

    // Each element must be an object that `read` accepts.
    template <typename T, typename Read>
    QList<T> objects(const QJsonArray& array, Read read)
    {
        QList<T> out;
        out.reserve(array.size());
        for (const QJsonValue& value : array) {
            std::optional<T> item = value.isObject() ? read(value.toObject()) : std::nullopt;
            if (!item) {
                m_ok = false;
                return {};
            }
            out.append(std::move(*item));
        }
        return out;
    }

private:
    // The value when present; nullopt for a missing or null key (absence is the caller's call).
    std::optional<QJsonValue> present(const QString& key) const;
    void fail() { m_ok = false; }

    const QJsonObject& m_object;
    bool m_ok = true;
};

} // namespace cw
