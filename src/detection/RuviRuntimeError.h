/*
 * Defines the one exception type of the question-detection runtime: a code from a fixed set,
 * paired with the user sentence for that code. The sentence is encoded to UTF-8 once at
 * construction and stored in the object, so what() returns a pointer that stays valid as long as
 * the exception lives.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace cw {

// The error of the question-detection runtime; its message is a complete user sentence.
class RuviRuntimeError : public std::exception {
public:
    enum class Code { unavailable, invalidInput, invalidResponse, timedOut, stopped, installationFailed };

    explicit RuviRuntimeError(Code code) : m_code(code), m_utf8(message(code).toUtf8()) {}

    Code code() const { return m_code; }
    QString message() const { return message(m_code); }
    const char* what() const noexcept override { return m_utf8.constData(); }

    static QString message(Code code)
    {
        switch (code) {
        case Code::unavailable: return QStringLiteral("Ruvi runtime is unavailable. Download or reload it in Settings.");
        case Code::invalidInput: return QStringLiteral("The text is empty or too large for local detection.");
        case Code::invalidResponse:
            return QStringLiteral("Ruvi returned an invalid response. Reload the local model.");
        case Code::timedOut:
            return QStringLiteral(
                "Ruvi timed out. The local process was stopped; manual generation remains available.");
        case Code::stopped: return QStringLiteral("Ruvi stopped. Reload the local model to resume automatic detection.");
        case Code::installationFailed:
            return QStringLiteral("Ruvi installation failed. Check your connection and retry.");
        }
        // Only a value outside the enumeration reaches this empty result.
        return {};
    }

    // Only codes are compared; the message follows from the code, so two errors with the same code
    // are equal.
    bool operator==(const RuviRuntimeError& other) const { return m_code == other.m_code; }

private:
    Code m_code;
    QByteArray m_utf8;
};

} // namespace cw
