#pragma once

#include "core/AnswerLanguage.h"
#include "core/AppLanguage.h"
#include "core/KnowledgeMode.h"
#include "core/ListeningService.h"
#include "core/OverlayTourState.h"
#include "core/RuviGateEvent.h"
#include "core/ScenarioProfile.h"
#include "core/SuggestionMode.h"

#include <QString>

#include <functional>
#include <optional>

namespace cw {

// The overlay content's texts, symbols, derived sizes and shown-or-hidden rules, without
// widgets: the views bind these to their controls, tests check them as tables.
namespace OverlayViewRules {

// The answer cards' body size: 11...28, 14 when the setting is not a number.
qreal answerFontSize(double setting);

// Keeps the two measured heights of the overlay content (the block above the answer list and
// the answer list's own content) and tells the panel what the content wants and needs.
class Heights {
public:
    static constexpr qreal initialChrome = 368;
    static constexpr qreal initialAnswers = 56;
    static constexpr qreal margin = 14;
    static constexpr qreal gap = 10;
    static constexpr qreal leastAnswerArea = 56;

    std::function<void(qreal)> onMinimumHeight;
    std::function<void(qreal)> onContentHeight;

    qreal chrome() const { return m_chrome; }
    qreal answers() const { return m_answers; }
    qreal minimum() const { return m_chrome + gap + 2 * margin + leastAnswerArea; }
    qreal content() const { return m_chrome + gap + 2 * margin + std::max(m_answers, leastAnswerArea); }

    // A new measurement; reports both heights (minimum first) when it is taken. Values that
    // are not positive numbers, or within half a point of the held value, change nothing.
    bool measureChrome(qreal height);
    bool measureAnswers(qreal height);
    void report() const;

private:
    qreal m_chrome = initialChrome;
    qreal m_answers = initialAnswers;
};

// Header.
QString listeningSymbol(bool running);
QString listeningHelp(bool running, AppLanguage language);
QString pinSymbol(bool edgeHide);
QString pinHelp(bool edgeHide, AppLanguage language);
QString hideHelp(const QString& shortcut, AppLanguage language);
QString dragHelp(AppLanguage language);
bool showsAutomaticRow(bool running);
bool showsGateLine(bool running, bool automatic, ListeningService service);
bool showsOnDeviceNote(bool running, ListeningService service);
// "Ruvi " and the reason's label, then the latest score against the threshold when there is one.
QString gateLine(RuviGateEvent status, std::optional<double> score, double threshold, AppLanguage language);
// The gate line where this computer cannot detect questions: the reason Settings gives, and no
// advice to check a setting that cannot help.
QString unavailableGateLine(AppLanguage language);

// Action row and question block.
QString modeTitle(SuggestionMode mode, AppLanguage language);
QString modeSymbol(SuggestionMode mode);
QString modeName(SuggestionMode mode); // "reply", "recap", "followUp"
QString answerLanguageName(AnswerLanguage language); // the same in every interface language
QString knowledgeLongName(KnowledgeMode mode, AppLanguage language);
QString knowledgeShortName(KnowledgeMode mode, AppLanguage language);
bool canAsk(const QString& query);
QString scenarioName(ScenarioProfile scenario, AppLanguage language);

// Which control the visible first-use tip points at.
enum class Highlight { none, listening, query, reply, pin, settings, footerShortcut };
bool highlights(Highlight control, std::optional<OverlayTourState::Step> tip, bool prefersTyping);

// The answer list's jump button.
QString jumpTitle(bool hasNewAnswer, AppLanguage language);

} // namespace OverlayViewRules

// Whether the answer list keeps its newest text in view, from the scroll reports it receives.
struct ConversationScrollState {
    bool followsLatest = true;
    qreal lastOffset = 0;
    std::optional<qreal> lastViewportHeight;

    ConversationScrollState() = default;
    explicit ConversationScrollState(bool follows) : followsLatest(follows) {}

    // An upward move of more than a point stops following (not on the first report, nor
    // while the visible height changes); landing within 24 points of the bottom resumes it.
    void observe(qreal offset, qreal distanceToBottom, std::optional<qreal> viewportHeight);
    void jumpToLatest() { followsLatest = true; }
};

} // namespace cw
