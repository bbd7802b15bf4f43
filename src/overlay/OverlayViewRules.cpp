/*
 * Implements the widget-free overlay rules: localized texts and symbol names for the header,
 * action row, question block and tip highlights, the clamped answer font size, the height
 * bookkeeping that tells the panel its needed and wanted heights, and the answer list's
 * follow-latest state. Heights holds two measurements, and each accepted one calls report, which
 * invokes whichever callbacks are set. Single-key texts go through L10n by their English text,
 * while paired texts hand both languages to ServiceGuide, which picks one by the interface
 * language.
 */
#include "overlay/OverlayViewRules.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "core/RuviRuntimeStatus.h"

#include <cmath>

namespace cw {

namespace OverlayViewRules {

namespace {

// Looks the text up by its English wording; the caller's string is the key.
QString tr(const char* english, AppLanguage language) { return L10n::text(QString::fromUtf8(english), language); }

// Both wordings are given here, so no translation table entry is needed for these texts.
QString pair(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

} // namespace

qreal answerFontSize(double setting)
{
    // NaN or infinity falls back to 14; finite values are pinned to the range, e.g. 30 gives 28
    // and 9 gives 11.
    if (!std::isfinite(setting))
        return 14;
    return std::clamp(setting, 11.0, 28.0);
}

bool Heights::measureChrome(qreal height)
{
    // Writing the test as !(height > 0) also rejects NaN, since every comparison with NaN is
    // false; e.g. with 368 held, 368.4 is ignored while 369 is stored and reported.
    if (!(height > 0) || !std::isfinite(height) || std::abs(height - m_chrome) <= 0.5)
        return false;
    m_chrome = height;
    report();
    return true;
}

bool Heights::measureAnswers(qreal height)
{
    if (!(height > 0) || !std::isfinite(height) || std::abs(height - m_answers) <= 0.5)
        return false;
    m_answers = height;
    report();
    return true;
}

void Heights::report() const
{
    // Minimum goes out first; with the initial 368 and 56 both are 368 + 10 + 28 + 56 = 462, and
    // answers of 200 raise only content, to 606.
    if (onMinimumHeight)
        onMinimumHeight(minimum());
    if (onContentHeight)
        onContentHeight(content());
}

QString listeningSymbol(bool running) { return running ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill"); }

QString listeningHelp(bool running, AppLanguage language)
{
    return running ? tr("Stop listening", language) : tr("Start listening", language);
}

QString pinSymbol(bool edgeHide) { return edgeHide ? QStringLiteral("pin") : QStringLiteral("pin.fill"); }

QString pinHelp(bool edgeHide, AppLanguage language)
{
    return edgeHide ? pair("Turn off automatic docking · drag freely", "关闭自动贴边 · 自由拖动", language)
                    : pair("Turn on automatic docking", "开启自动贴边", language);
}

QString hideHelp(const QString& shortcut, AppLanguage language)
{
    // The placeholder is replaced after translation, so each translated text must keep the literal
    // {shortcut}.
    return tr("Hide ({shortcut})", language).replace(QStringLiteral("{shortcut}"), shortcut);
}

QString dragHelp(AppLanguage language)
{
    return pair("Turn off automatic docking to drag this header anywhere.", "关闭自动贴边后，可拖动这里自由移动窗口。",
                language);
}

bool showsAutomaticRow(bool running) { return running; }

bool showsGateLine(bool running, bool automatic, ListeningService service)
{
    // Only a running, automatic session whose service is not openAI shows the gate line.
    return running && automatic && service != ListeningService::openAI;
}

bool showsOnDeviceNote(bool running, ListeningService service) { return running && service == ListeningService::apple; }

QString gateLine(RuviGateEvent status, std::optional<double> score, double threshold, AppLanguage language)
{
    QString line = QStringLiteral("Ruvi ") + label(status, language);
    // Score and threshold print with two decimals: 0.734 against 0.6 reads "0.73 / 0.60".
    if (score)
        line += QStringLiteral(" · %1 %2 / %3")
                    .arg(tr("Latest score", language))
                    .arg(*score, 0, 'f', 2)
                    .arg(threshold, 0, 'f', 2);
    return line;
}

QString unavailableGateLine(AppLanguage language)
{
    return QStringLiteral("Ruvi · ") + automaticAnswersUnavailableReason(language);
}

QString modeTitle(SuggestionMode mode, AppLanguage language)
{
    switch (mode) {
    case SuggestionMode::reply: return tr("Generate answer", language);
    case SuggestionMode::recap: return tr("Recap", language);
    case SuggestionMode::followUp: return tr("Follow-up", language);
    }
    // Reached only for a value outside the listed enumerators, which yields an empty string.
    return {};
}

QString modeSymbol(SuggestionMode mode)
{
    switch (mode) {
    case SuggestionMode::reply: return QStringLiteral("bubble.left.and.bubble.right");
    case SuggestionMode::recap: return QStringLiteral("list.bullet.rectangle");
    case SuggestionMode::followUp: return QStringLiteral("questionmark.bubble");
    }
    return {};
}

QString modeName(SuggestionMode mode)
{
    switch (mode) {
    case SuggestionMode::reply: return QStringLiteral("reply");
    case SuggestionMode::recap: return QStringLiteral("recap");
    case SuggestionMode::followUp: return QStringLiteral("followUp");
    }
    return {};
}

QString answerLanguageName(AnswerLanguage language)
{
    switch (language) {
    case AnswerLanguage::automatic: return QStringLiteral("Auto");
    case AnswerLanguage::chinese: return QStringLiteral("中文");
    case AnswerLanguage::english: return QStringLiteral("English");
    }
    return {};
}

QString knowledgeLongName(KnowledgeMode mode, AppLanguage language)
{
    switch (mode) {
    case KnowledgeMode::general: return tr("General Knowledge", language);
    case KnowledgeMode::hybrid: return tr("Hybrid Knowledge", language);
    case KnowledgeMode::knowledgeBaseOnly: return tr("Knowledge Base Only", language);
    }
    return {};
}

QString knowledgeShortName(KnowledgeMode mode, AppLanguage language)
{
    switch (mode) {
    case KnowledgeMode::general: return tr("General Knowledge", language);
    case KnowledgeMode::hybrid: return tr("Hybrid", language);
    case KnowledgeMode::knowledgeBaseOnly: return tr("KB Only", language);
    }
    return {};
}

// A query of only spaces or line breaks counts as empty.
bool canAsk(const QString& query) { return !query.trimmed().isEmpty(); }

QString scenarioName(ScenarioProfile scenario, AppLanguage language)
{
    switch (scenario) {
    case ScenarioProfile::interview: return tr("Interview", language);
    case ScenarioProfile::meeting: return tr("Meeting", language);
    case ScenarioProfile::defense: return tr("Academic Defense", language);
    }
    return {};
}

bool highlights(Highlight control, std::optional<OverlayTourState::Step> tip, bool prefersTyping)
{
    // Without a visible tip step nothing is highlighted, whatever the control.
    if (!tip)
        return false;
    using Step = OverlayTourState::Step;
    switch (control) {
    case Highlight::none: return false;
    // The start step points at listening or at the query field, never both, depending on
    // prefersTyping.
    case Highlight::listening: return *tip == Step::start && !prefersTyping;
    case Highlight::query: return *tip == Step::start && prefersTyping;
    case Highlight::reply: return *tip == Step::answer;
    // The visibility step lights both the pin and the footer shortcut.
    case Highlight::pin:
    case Highlight::footerShortcut: return *tip == Step::visibility;
    case Highlight::settings: return *tip == Step::captureExclusion;
    }
    return false;
}

QString jumpTitle(bool hasNewAnswer, AppLanguage language)
{
    return hasNewAnswer ? pair("New answer · Jump to latest", "有新回答 · 跳到最新", language)
                        : pair("Jump to latest", "回到最新", language);
}

} // namespace OverlayViewRules

void ConversationScrollState::observe(qreal offset, qreal distanceToBottom, std::optional<qreal> viewportHeight)
{
    // A report counts as steady when it carries no viewport height, or when the previous height is
    // known and within half a point of it; the first report with a height is never steady.
    const bool steady = !viewportHeight || (lastViewportHeight && std::abs(*lastViewportHeight - *viewportHeight) <= 0.5);
    // With lastOffset 100, an offset of 98.5 stops following, while 99.5 does not.
    if (steady && offset < lastOffset - 1)
        followsLatest = false;
    lastViewportHeight = viewportHeight;
    // Checked after the upward test, so a report within 24 points of the bottom follows again even
    // if it also moved up.
    if (distanceToBottom <= 24)
        followsLatest = true;
    // Stored even on unsteady reports, so the next comparison starts from this offset.
    lastOffset = offset;
}

} // namespace cw
