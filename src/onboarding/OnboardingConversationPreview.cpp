/*
 * Builds the example-conversation card and keeps it in step with an OnboardingDemoPlayback that it
 * owns. The constructor lays out a header with a step counter, four progress capsules, the
 * scenario's question, two stage blocks with opacity effects, an answer box and the playback
 * controls. It then connects the playback's changed signal to render. render reads only the shown
 * phase and the playback flags, and it rewrites every widget that changes, so a timer step and a
 * button press both update the card through the same path. The button handlers change the playback
 * first and then announce the new state to assistive technology.
 */
#include "OnboardingConversationPreview.h"

#include "OnboardingText.h"
#include "core/ServiceGuide.h"
#include "OnboardingLabel.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {
namespace {

// Texts are written as English and Chinese side by side.
const auto t = &onboardingText;

// Builds a margin-free row with a 14-pixel icon, tinted to the text colour, beside a label. The
// label gets stretch 1 so it takes the remaining width. Every title in the card is made here, so
// icon and text always share one colour.
QWidget* iconTitle(const QString& symbol, const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::tinted(symbol, 14, color));
    layout->addWidget(icon);
    auto* label = new QLabel(text, row);
    label->setFont(font);
    AppStyle::setTextColour(label, color);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

OnboardingConversationPreview::OnboardingConversationPreview(AppLanguage language, ScenarioProfile scenario, bool reduceMotion,
                                                             std::shared_ptr<Clock> clock, QWidget* parent)
    : CardFrame(Theme::cardFill(false), 18, parent), m_language(language), m_script(OnboardingDemoPlayback::script(scenario, language)),
      m_playback(std::move(clock))
{
    setObjectName(QStringLiteral("onboarding-conversation-demo"));
    AccessibleText::setName(this, t("Example conversation", "示例对话", language));
    const QColor primary = Theme::textPrimary(false), secondary = Theme::textSecondary(false);
    setBorder(QColor(0, 0, 0, 15));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(iconTitle(QStringLiteral("play.rectangle"), t("Example conversation", "示例对话", language),
                                Fonts::ui(15, QFont::DemiBold), primary, this));
    header->addStretch(1);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("onboarding-demo-counter"));
    m_counter->setFont(Fonts::digits(11, QFont::Normal));
    AppStyle::setTextColour(m_counter, secondary);
    header->addWidget(m_counter);
    layout->addLayout(header);

    auto* progress = new QHBoxLayout;
    progress->setSpacing(5);
    // There is one capsule for each phase from 0 to 3. Their fill is left empty here because
    // render sets it from the shown phase.
    for (int i = 0; i < 4; ++i) {
        auto* capsule = new CardFrame(QColor(), 1, this);
        capsule->setFixedHeight(3);
        progress->addWidget(capsule, 1);
        m_capsules.append(capsule);
    }
    layout->addLayout(progress);

    auto* question = new QVBoxLayout;
    question->setSpacing(6);
    question->addWidget(iconTitle(QStringLiteral("waveform"), t("Hear the question", "听到问题", language), Fonts::ui(11), secondary, this));
    question->addWidget(onboardingLabel(m_script.question, Fonts::ui(18, QFont::Medium), primary, this));
    layout->addLayout(question);

    // Each stage block gets its own QGraphicsOpacityEffect, and render casts graphicsEffect() back
    // to that type, so every block in m_stages must carry one. Blocks are appended in call order,
    // so m_stages[0] is stage one and m_stages[1] is stage two.
    auto stage = [&](const QString& symbol, const QString& title, const QString& text) {
        auto* block = new QWidget(this);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(iconTitle(symbol, title, Fonts::ui(13, QFont::DemiBold), primary, block));
        column->addWidget(onboardingLabel(text, Fonts::ui(11), secondary, block));
        block->setGraphicsEffect(new QGraphicsOpacityEffect(block));
        layout->addWidget(block);
        m_stages.append(block);
    };
    stage(QStringLiteral("sparkle"), OnboardingDemoPlayback::stage1Title(language), OnboardingDemoPlayback::stage1Text(language));
    stage(QStringLiteral("text.magnifyingglass"), m_script.stage2Title, m_script.stage2Text);

    // The accent colour at alpha 0.07 sets the answer box apart from the card fill.
    QColor tint = Theme::accent();
    tint.setAlphaF(0.07);
    auto* answerBox = new CardFrame(tint, 10, this);
    answerBox->setObjectName(QStringLiteral("onboarding-demo-answer-box"));
    auto* answerColumn = new QVBoxLayout(answerBox);
    answerColumn->setContentsMargins(15, 15, 15, 15);
    answerColumn->setSpacing(8);
    answerColumn->addWidget(iconTitle(QStringLiteral("text.bubble"), t("A starting point for your answer", "给你一个表达起点", language),
                                      Fonts::ui(11), secondary, answerBox));
    // Starts empty. render fills it with the placeholder, or with the script's answer once phase 3
    // is shown.
    m_answer = onboardingLabel({}, Fonts::ui(13), primary, answerBox);
    m_answer->setObjectName(QStringLiteral("onboarding-demo-answer"));
    answerColumn->addWidget(m_answer);
    layout->addWidget(answerBox);

    auto* controls = new QHBoxLayout;
    m_playbackButton = new QPushButton(this);
    m_playbackButton->setObjectName(QStringLiteral("onboarding-demo-playback"));
    m_playbackButton->setFlat(true);
    m_playbackButton->setFont(Fonts::ui(11));
    // Each button keeps the keyboard and only the example beside it changes (and the playback
    // button's name, which a screen reader does not speak): what it did is told.
    connect(m_playbackButton, &QPushButton::clicked, this, [this] {
        // togglePlaying emits changed, so render has already relabelled the button before this
        // runs. The announcement reports the playing flag as it is after the toggle.
        m_playback.togglePlaying();
        AccessibleControls::announce(window(), OnboardingDemoPlayback::playingAnnouncement(m_playback.playing(), m_language));
    });
    controls->addWidget(m_playbackButton);
    m_replay = new QPushButton(t("Replay", "重新播放", language), this);
    m_replay->setObjectName(QStringLiteral("onboarding-demo-replay"));
    AccessibleText::setName(m_replay, m_replay->text());
    m_replay->setFlat(true);
    m_replay->setFont(Fonts::ui(11));
    connect(m_replay, &QPushButton::clicked, this, [this] {
        m_playback.replay();
        AccessibleControls::announce(window(), OnboardingDemoPlayback::replayAnnouncement(m_language));
    });
    controls->addWidget(m_replay);
    controls->addStretch(1);
    layout->addLayout(controls);

    m_footer = onboardingLabel({}, Fonts::ui(11), secondary, this);
    m_footer->setObjectName(QStringLiteral("onboarding-demo-footer"));
    layout->addWidget(m_footer);
    layout->addStretch(1);

    // Connected before setReduceMotion and start, so a changed signal from either of them already
    // reaches render. setReduceMotion comes before start so that, with motion reduced, schedule
    // never arms a wait.
    connect(&m_playback, &OnboardingDemoPlayback::changed, this, &OnboardingConversationPreview::render);
    m_playback.setReduceMotion(reduceMotion);
    m_playback.start();
    // This call is needed because, when motion is not reduced, neither call above emits changed;
    // start only arms the wait. Without it the counter, answer, buttons and footer would stay
    // blank until the first step.
    render();
}

void OnboardingConversationPreview::render()
{
    // Every widget below is derived from this one value. Under reduced motion it is always 3, so
    // the whole example shows at once.
    const int shown = m_playback.shownPhase();
    m_counter->setText(OnboardingDemoPlayback::counter(shown));
    QColor idle = Theme::textPrimary(false);
    idle.setAlphaF(0.10);
    // Capsule i lights once shown >= i, and stage i becomes opaque once shown >= i + 1. At shown
    // 1, capsules 0 and 1 are accent and only stage one is opaque. At shown 3, all four capsules
    // are lit, both stages are opaque and the counter reads 4 / 4.
    for (int i = 0; i < m_capsules.size(); ++i)
        m_capsules[i]->setFill(shown >= i ? Theme::accent() : idle);
    for (int i = 0; i < m_stages.size(); ++i)
        static_cast<QGraphicsOpacityEffect*>(m_stages[i]->graphicsEffect())->setOpacity(shown >= i + 1 ? 1.0 : 0.28);
    m_answer->setText(OnboardingDemoPlayback::answerText(shown, m_script, m_language));
    // Hidden at phase 3 and under reduced motion. At phase 3 only Replay remains; under reduced
    // motion neither button shows.
    m_playbackButton->setVisible(m_playback.showsPlaybackButton());
    m_playbackButton->setText(OnboardingDemoPlayback::playbackTitle(m_playback.playing(), m_language));
    // The accessible name is refreshed along with the text because the label switches between
    // pausing and continuing.
    AccessibleText::setName(m_playbackButton, m_playbackButton->text());
    m_replay->setVisible(m_playback.showsReplay());
    m_footer->setText(OnboardingDemoPlayback::footer(m_playback.reduceMotion(), m_language));
}

} // namespace cw
