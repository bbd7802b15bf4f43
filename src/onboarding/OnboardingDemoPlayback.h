#pragma once

#include "core/AppLanguage.h"
#include "core/ScenarioProfile.h"
#include "ui/DelayedCall.h"

#include <QObject>
#include <QString>

namespace cw {

// The example conversation's script and timing, without widgets. The demo moves one phase
// every 1.5 s on the injected clock until the answer (phase 3) shows; pause, continue and
// replay restart the wait, so a cancelled wait never advances a later run.
class OnboardingDemoPlayback : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 stepMs = 1500;
    static constexpr int lastPhase = 3;

    explicit OnboardingDemoPlayback(std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);

    int phase() const { return m_phase; }
    bool playing() const { return m_playing; }
    bool reduceMotion() const { return m_reduceMotion; }
    // Everything drawn uses this: the whole example under reduced motion.
    int shownPhase() const { return m_reduceMotion ? lastPhase : m_phase; }
    bool showsPlaybackButton() const { return !m_reduceMotion && m_phase <= 2; }
    bool showsReplay() const { return !m_reduceMotion; }

    // Starts playback once the card is on screen.
    void start();
    void setReduceMotion(bool reduce);
    void togglePlaying();
    void replay();

    struct Script {
        QString question, stage2Title, stage2Text, answer;
    };
    static Script script(ScenarioProfile scenario, AppLanguage language);
    static QString stage1Title(AppLanguage language);
    static QString stage1Text(AppLanguage language);
    static QString counter(int shownPhase) { return QStringLiteral("%1 / 4").arg(shownPhase + 1); }
    static QString playbackTitle(bool playing, AppLanguage language);
    // What a screen reader is told once the playback button or Replay was pressed.
    static QString playingAnnouncement(bool playing, AppLanguage language);
    static QString replayAnnouncement(AppLanguage language);
    static QString answerText(int shownPhase, const Script& script, AppLanguage language);
    static QString footer(bool reduceMotion, AppLanguage language);

Q_SIGNALS:
    void changed();

private:
    void schedule();

    DelayedCall m_wait;
    int m_phase = 0;
    bool m_playing = true;
    bool m_reduceMotion = false;
    bool m_started = false;
};

} // namespace cw
