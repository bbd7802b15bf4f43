/*
 * Handles byte-at-a-time line splitting and the checks that both consume paths share. Pending
 * bytes build up in m_bytes, and a terminator turns them into a QString checked as UTF-8.
 * m_afterCR remembers a carriage return so that a line feed right after it is swallowed instead of
 * ending an empty line.
 */
#include "providers/StreamingLines.h"

#include "core/SidekinError.h"

namespace cw {

const QString& StreamingLines::oversizedMessage()
{
    static const QString text = QStringLiteral("Reasoning stream contained an oversized event. Retry this question.");
    return text;
}

const QString& StreamingLines::encodingMessage()
{
    static const QString text = QStringLiteral("Reasoning stream contained invalid text encoding. Retry this question.");
    return text;
}

std::optional<QString> StreamingLines::consume(char byte)
{
    // For "a\r\nb", the \r ends "a" and sets the flag; the \n then only clears it, so no empty
    // line follows.
    if (m_afterCR) {
        m_afterCR = false;
        if (byte == '\n')
            return std::nullopt;
    }
    if (byte == '\r' || byte == '\n') {
        m_afterCR = byte == '\r';
        return takeLine();
    }
    append(QByteArrayView(&byte, 1));
    return std::nullopt;
}

std::optional<QString> StreamingLines::finish()
{
    // An empty buffer yields nothing, so a body ending in a terminator adds no empty last line.
    if (m_bytes.isEmpty())
        return std::nullopt;
    return takeLine();
}

void StreamingLines::checkLength(qsizetype length) const
{
    if (length > maximumLineBytes)
        throw SidekinError(oversizedMessage());
}

void StreamingLines::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // The combined length is checked before appending, so the buffer never grows past
    // maximumLineBytes.
    checkLength(m_bytes.size() + bytes.size());
    m_bytes.append(bytes);
}

QString StreamingLines::takeLine()
{
    // resize(0) keeps the capacity, so a long stream does not reallocate for every line.
    const QByteArrayView bytes(m_bytes);
    if (!bytes.isValidUtf8()) {
        // The buffer is cleared before throwing, so a caller that keeps using the splitter starts
        // its next line empty.
        m_bytes.resize(0);
        throw SidekinError(encodingMessage());
    }
    QString text = QString::fromUtf8(bytes);
    m_bytes.resize(0);
    return text;
}

QString StreamingLines::decode(QByteArrayView bytes)
{
    if (!bytes.isValidUtf8())
        throw SidekinError(encodingMessage());
    return QString::fromUtf8(bytes);
}

} // namespace cw
