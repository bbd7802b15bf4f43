#pragma once

// Measures the turns of the GUI thread's event loop: from waking up to going back to sleep,
// the time during which the interface (the overlay included) cannot answer. Also reads the
// process's resident memory.

#include "StallMeter.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace cw::bench {

class TurnMeter {
public:
    // With `followLoop` every pass of the event loop counts as a turn; without it only the
    // stretches given to measure() do.
    explicit TurnMeter(bool followLoop = true)
    {
        if (!followLoop)
            return;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            if (!m_inTurn) {
                m_inTurn = true;
                m_clock.start();
            }
        });
        m_block = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { endTurn(); });
    }
    ~TurnMeter()
    {
        QObject::disconnect(m_awake);
        QObject::disconnect(m_block);
    }

    // A stretch of work driven by the caller rather than by the event loop counts as one turn.
    template <typename F> void measure(F&& work)
    {
        endTurn();
        m_inTurn = true;
        m_clock.start();
        work();
        endTurn();
    }

    void reset() { m_turns.clear(); }
    size_t count() const { return m_turns.size(); }
    double longestMs() const { return m_turns.empty() ? 0 : *std::max_element(m_turns.begin(), m_turns.end()) / 1e6; }
    double percentileMs(double p) const
    {
        if (m_turns.empty())
            return 0;
        std::vector<qint64> sorted = m_turns;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, size_t(p / 100.0 * double(sorted.size())));
        return sorted[at] / 1e6;
    }

private:
    void endTurn()
    {
        if (!m_inTurn)
            return;
        m_inTurn = false;
        m_turns.push_back(m_clock.nsecsElapsed());
    }

    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_block;
    QElapsedTimer m_clock;
    bool m_inTurn = false;
    std::vector<qint64> m_turns;
};

} // namespace cw::bench
