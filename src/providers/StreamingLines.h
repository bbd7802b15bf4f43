#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace cw {

// Splits a streamed response body into text lines as its bytes arrive. A carriage return,
// a line feed and the pair CR LF each end one line; every line must be valid UTF-8 and at
// most `maximumLineBytes` long, or the stream fails (SidekinError) after the lines before
// it were handed on. Each line is handed on the moment its terminator arrives.
class StreamingLines {
public:
    static constexpr qsizetype maximumLineBytes = 1'048'576;

    static const QString& oversizedMessage();
    static const QString& encodingMessage();

    // One byte: the line it completes, if any.
    std::optional<QString> consume(char byte);

    // A whole chunk: `line(QString)` is called for every line it completes, in order.
    template <typename LineHandler>
    void consume(QByteArrayView bytes, LineHandler&& line)
    {
        const char* const data = bytes.data();
        const qsizetype size = bytes.size();
        qsizetype at = 0;
        while (at < size) {
            if (m_afterCR) {
                m_afterCR = false;
                if (data[at] == '\n') {
                    ++at;
                    continue;
                }
            }
            const qsizetype end = findTerminator(data, at, size);
            const qsizetype length = end - at;
            if (end == size) {
                append(QByteArrayView(data + at, length));
                return;
            }
            m_afterCR = data[end] == '\r';
            if (m_bytes.isEmpty()) {
                // The whole line lies in this chunk: decode it in place.
                checkLength(length);
                line(decode(QByteArrayView(data + at, length)));
            } else {
                append(QByteArrayView(data + at, length));
                line(takeLine());
            }
            at = end + 1;
        }
    }

    // At the end of the body: the last line when bytes remain that no terminator ended.
    std::optional<QString> finish();

private:
    static qsizetype findTerminator(const char* data, qsizetype from, qsizetype size)
    {
        for (qsizetype i = from; i < size; ++i) {
            if (data[i] == '\n' || data[i] == '\r')
                return i;
        }
        return size;
    }
    void checkLength(qsizetype length) const;
    void append(QByteArrayView bytes);
    QString takeLine();
    static QString decode(QByteArrayView bytes);

    QByteArray m_bytes;
    bool m_afterCR = false;
};

} // namespace cw
