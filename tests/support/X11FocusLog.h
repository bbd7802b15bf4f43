#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <optional>

namespace cw::test {

// One move of the keyboard focus, as the real program logs it under the test harness.
struct FocusStop {
    QString id;
    QString window;
    QRect rect;
};

inline std::optional<FocusStop> parseFocus(const QString& line)
{
    static const QRegularExpression pattern(QStringLiteral(R"(ui\.focus id=(\S+) window=(\S+) at=(-?\d+),(-?\d+),(\d+),(\d+))"));
    const auto m = pattern.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return FocusStop{m.captured(1), m.captured(2),
                     QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt())};
}

// The log of a program started in a home of its own, read while it runs: what it says and
// where it says the focus went, each move read once.
class FocusLog {
public:
    // The log of the program whose state folder is `stateHome`; nothing of it read yet.
    void open(const QString& stateHome)
    {
        m_path = stateHome + QStringLiteral("/Cuewright/cuewright.log");
        m_read = 0;
    }

    QString text() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QList<FocusStop> stops() const
    {
        QList<FocusStop> out;
        for (const QString& line : text().split(QLatin1Char('\n')))
            if (const auto stop = parseFocus(line))
                out.append(*stop);
        return out;
    }

    // The moves so far count as read.
    void markRead() { m_read = int(stops().size()); }

    // The moves not read yet, now read.
    QList<FocusStop> unread()
    {
        const QList<FocusStop> all = stops();
        const QList<FocusStop> out = all.mid(m_read);
        m_read = int(all.size());
        return out;
    }

    // The last of the moves after those read, once there is one; none within five seconds.
    std::optional<FocusStop> next()
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (const QList<FocusStop> moves = unread(); !moves.isEmpty())
                return moves.constLast();
            QTest::qWait(50);
        }
        return std::nullopt;
    }

    bool waitFor(const QString& text, int timeoutMs = 15000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (this->text().contains(text))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private:
    QString m_path;
    int m_read = 0;
};

} // namespace cw::test
