#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace cw {

// The general error: one complete user-facing sentence, usually ending with what to do.
// It is translated at display time; two errors are equal when their messages are.
class SidekinError : public std::exception {
public:
    explicit SidekinError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    bool operator==(const SidekinError& other) const { return m_message == other.m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace cw
