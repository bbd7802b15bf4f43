#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace cw {

// A failure of the operating system or a library (file system, network, parser) passed on
// with its own description. Unlike SidekinError its text is not one of our sentences, so
// interfaces show a sentence of their own for it.
class SystemError : public std::exception {
public:
    explicit SystemError(QString description)
        : m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {
    }

    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

} // namespace cw
