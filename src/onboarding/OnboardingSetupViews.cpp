/*
 * Builds two onboarding setup views: a read-only list of detected capabilities with status badges
 * and a quick-start note, and an editable recommendation card with segmented pickers for speech
 * scenario and knowledge base. A picker choice writes to the host's onboarding state through
 * editState, then calls OnboardingSetup::apply, and the card emits changed after each choice or
 * restore. Every text comes as an English and Chinese pair chosen by the app language. Each
 * editing path first checks OnboardingSetup::canEdit; when that is false the pickers are disabled
 * and the static edit methods return without changes.
 */
#include "OnboardingSetupViews.h"

#include "OnboardingText.h"
#include "OnboardingComponents.h"
#include "OnboardingLabel.h"

#include "core/ServiceGuide.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/CardFrame.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include "ui/SegmentedPicker.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {
namespace {

using Feature = OnboardingSetupSnapshot::Feature;

// Texts are written as English and Chinese side by side.
const auto t = &onboardingText;

// A tinted 15-pixel icon beside a non-wrapping label that takes the rest of the row.
QWidget* heading(const QString& icon, const QString& title, const QFont& font, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(Icons::tinted(icon, 15, Theme::textPrimary(false)));
    layout->addWidget(symbol);
    auto* text = onboardingLabel(title, font, Theme::textPrimary(false), row);
    text->setWordWrap(false);
    layout->addWidget(text, 1);
    return row;
}

// Display name for each listening service; a value outside the switch gives an empty string.
QString engineName(ListeningService service)
{
    switch (service) {
    case ListeningService::zipformer: return QStringLiteral("Zipformer");
    case ListeningService::paraformer: return QStringLiteral("Paraformer");
    case ListeningService::apple: return QStringLiteral("Apple");
    case ListeningService::openAI: return QStringLiteral("OpenAI · GPT-Live");
    }
    return {};
}

// Copies the state out of the store, lets the callback change the copy, then writes the whole
// state back with one setState.
void editState(OnboardingHost& host, const std::function<void(OnboardingState&)>& change)
{
    OnboardingState state = host.onboarding().state();
    change(state);
    host.onboarding().setState(state);
}

} // namespace

// MARK: detected capabilities

QString OnboardingDetectedModelsView::featureName(Feature feature, AppLanguage language)
{
    // A value outside the switch gives an empty name.
    switch (feature) {
    case Feature::speech: return t("Speech recognition", "语音识别", language);
    case Feature::knowledge: return t("Knowledge retrieval", "知识库检索", language);
    case Feature::proactive: return t("Proactive replies", "主动回答", language);
    }
    return {};
}

QString OnboardingDetectedModelsView::quickStartDetail(const OnboardingSetupSnapshot& setup, AppLanguage language)
{
    // Names of the unavailable features, joined with a separator that depends on whether the
    // language uses Chinese. In English, with speech and knowledge missing, this gives "Not ready
    // yet: Speech recognition, Knowledge retrieval." followed by the advice; with none missing,
    // the installed-capabilities note is used instead.
    QStringList names;
    for (Feature feature : setup.unavailableFeatures())
        names << featureName(feature, language);
    const QString joined = names.join(usesChinese(language) ? QString::fromUtf8("、") : QStringLiteral(", "));
    if (joined.isEmpty())
        return t("Continue with installed capabilities; models are verified when loaded. You can add optional models in Settings.",
                 "可先使用已安装能力，加载时验证。可选模型可在设置中补装。", language);
    return t("Not ready yet: ", "暂不可用：", language) + joined
         + t(". Continue with typed questions and available capabilities; finish setup in Settings later.",
             "。可先输入问题并使用其他已有能力，之后在设置中补装或验证。", language);
}

OnboardingDetectedModelsView::OnboardingDetectedModelsView(const OnboardingHost& host, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboarding-detected-models"));
    const AppLanguage language = host.settings().language;
    // The view is built once here from this snapshot.
    const OnboardingSetupSnapshot setup = OnboardingSetup::snapshot(host);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 3, 0, 0);
    column->setSpacing(15);
    column->addWidget(heading(QStringLiteral("internaldrive"), t("Current capabilities", "当前能力", language),
                              Fonts::ui(13, QFont::DemiBold), this));
    for (const auto& capability : setup.capabilities) {
        auto* block = new QWidget(this);
        // Each block and badge name ends in id(capability.id), so a given capability's widgets can
        // be found by name.
        block->setObjectName(QStringLiteral("onboarding-capability-") + id(capability.id));
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(6);
        auto* row = new QHBoxLayout;
        row->setSpacing(3);
        row->addWidget(onboardingLabel(featureName(capability.id, language), Fonts::ui(12, QFont::Medium), Theme::textPrimary(false), block), 1);
        auto* badge = new OnboardingCapabilityBadge(capability.status, language, block);
        badge->setObjectName(QStringLiteral("onboarding-capability-badge-") + id(capability.id));
        row->addWidget(badge, 0, Qt::AlignVCenter);
        blockColumn->addLayout(row);
        // A capability that is not enabled shows "Not enabled" in place of its model.
        auto* model = onboardingLabel(capability.enabled ? capability.model : t("Not enabled", "暂不启用", language), Fonts::ui(12),
                                      Theme::textSecondary(false), block);
        model->setObjectName(QStringLiteral("onboarding-capability-model"));
        blockColumn->addWidget(model);
        column->addWidget(block);
    }
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1").arg(Theme::separator(false).name(QColor::HexArgb)));
    column->addWidget(line);
    auto* quick = new QWidget(this);
    auto* quickColumn = new QVBoxLayout(quick);
    quickColumn->setContentsMargins(0, 0, 0, 0);
    quickColumn->setSpacing(6);
    quickColumn->addWidget(onboardingLabel(t("Start with what is available", "先用现有能力", language), Fonts::ui(12, QFont::DemiBold),
                                           Theme::textPrimary(false), quick));
    auto* detail = onboardingLabel(quickStartDetail(setup, language), Fonts::ui(12), Theme::textSecondary(false), quick);
    detail->setObjectName(QStringLiteral("onboarding-quick-start-detail"));
    quickColumn->addWidget(detail);
    column->addWidget(quick);
}

// MARK: recommendation card

void OnboardingRecommendationView::chooseScenario(OnboardingHost& host, OnboardingSpeechScenario scenario)
{
    // Returns early without touching the state when editing is not allowed, since this can be
    // called apart from the disabled pickers.
    if (!OnboardingSetup::canEdit(host))
        return;
    editState(host, [scenario](OnboardingState& state) { state.speechScenario = scenario; });
    OnboardingSetup::apply(host);
}

void OnboardingRecommendationView::chooseKnowledge(OnboardingHost& host, bool wanted)
{
    if (!OnboardingSetup::canEdit(host))
        return;
    // Both fields take the same value, each in its own setState.
    editState(host, [wanted](OnboardingState& state) { state.knowledgeRequested = wanted; });
    editState(host, [wanted](OnboardingState& state) { state.wantsKnowledge = wanted; });
    OnboardingSetup::apply(host);
}

bool OnboardingRecommendationView::restoreEnabled(const OnboardingHost& host)
{
    if (!OnboardingSetup::canEdit(host))
        return false;
    // Restore is offered when the current setup differs from the recommendation, or when speech
    // was picked by hand even if it now matches; an unset manual flag counts as not manual.
    return !OnboardingSetup::matches(host, OnboardingSetup::recommendation(host))
        || host.onboarding().state().speechManuallySelected.value_or(false);
}

void OnboardingRecommendationView::restore(OnboardingHost& host)
{
    // Does nothing unless restoreEnabled allows it, so calling it while editing is blocked leaves
    // the setup unchanged.
    if (restoreEnabled(host))
        OnboardingSetup::apply(host);
}

QString OnboardingRecommendationView::detailLine(const OnboardingHost& host)
{
    const AppLanguage language = host.settings().language;
    // After a manual pick the line names the engine actually set; otherwise it names the
    // recommended engine, with a cost note picked by whether it is the online service.
    if (host.onboarding().state().speechManuallySelected.value_or(false))
        return t("Manual: ", "手动选择：", language) + engineName(host.settings().listeningService)
             + t(" · tap a recommendation to restore", " · 点击上方选项恢复推荐", language);
    const ListeningService speech = OnboardingSetup::recommendation(host).speech;
    return t("Recommended: ", "推荐：", language) + engineName(speech) + QStringLiteral(" · ")
         + (speech == ListeningService::openAI ? t("Online · usage fees", "需联网及 API 费用", language)
                                                : t("Local · low latency · no ASR fee", "本地 · 低延迟 · 无语音 API 费用", language));
}

int OnboardingRecommendationView::labelWidth(AppLanguage language, const QStringList& preferredLanguages)
{
    // Chinese labels get an 84-pixel column, others 132.
    return usesChinese(language, preferredLanguages) ? 84 : 132;
}

QWidget* OnboardingRecommendationView::segments(const QString& objectName, const QList<std::pair<QString, bool>>& options,
                                                std::function<void(int)> choose, bool enabled)
{
    // One segment per option, checked from its flag and named with its index, so the second
    // scenario segment is "onboarding-speech-scenario-1"; a click passes that index to choose.
    auto* group = new SegmentedPicker(this);
    group->setObjectName(objectName);
    group->setFont(Fonts::ui(12));
    for (int index = 0; index < options.size(); ++index) {
        const auto& [title, selected] = options[index];
        QAbstractButton* button = group->addSegment(objectName + QLatin1Char('-') + QString::number(index), title);
        button->setChecked(selected);
        button->setEnabled(enabled);
        connect(button, &QAbstractButton::clicked, this, [choose, index] { choose(index); });
    }
    return group;
}

OnboardingRecommendationView::OnboardingRecommendationView(OnboardingHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("onboarding-recommendation"));
    const AppLanguage language = host.settings().language;
    const bool editable = OnboardingSetup::canEdit(host);
    const OnboardingState state = host.onboarding().state();
    // A fixed height keeps the card the same size whatever the detail line or label lengths.
    setFixedHeight(134);

    QColor fill = Theme::accent(), border = Theme::accent();
    fill.setAlphaF(0.075);
    border.setAlphaF(0.15);
    auto* card = new CardFrame(fill, 14, this);
    card->setBorder(border);
    card->setObjectName(QStringLiteral("onboarding-recommendation-card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 8);
    column->setSpacing(5);
    column->setAlignment(Qt::AlignTop);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(heading(QStringLiteral("sparkle"), t("Smart recommended setup", "智能推荐配置", language), Fonts::ui(15, QFont::DemiBold), card));
    head->addStretch(1);
    auto* restoreButton = new QPushButton(t("Restore", "恢复推荐配置", language), card);
    restoreButton->setObjectName(QStringLiteral("onboarding-apply-recommendation"));
    AccessibleText::setName(restoreButton, t("Restore recommended setup", "恢复推荐配置", language));
    restoreButton->setFont(Fonts::ui(11));
    // Whether restore is offered is worked out once, at construction.
    restoreButton->setEnabled(restoreEnabled(host));
    // changed is emitted after a restore click whether or not the restore applied anything.
    connect(restoreButton, &QPushButton::clicked, this, [this] {
        restore(m_host);
        Q_EMIT changed();
    });
    head->addWidget(restoreButton);
    column->addLayout(head);

    // Both rows use the same label width, so the two pickers start at the same x.
    const int width = labelWidth(language, systemPreferredLanguages());
    auto choiceLabel = [&](const QString& title) {
        auto* label = onboardingLabel(title, Fonts::ui(12), Theme::textPrimary(false), card);
        label->setWordWrap(false);
        label->setMinimumWidth(width);
        return label;
    };

    auto* speechRow = new QHBoxLayout;
    speechRow->setSpacing(12);
    QLabel* speechLabel = choiceLabel(t("Recognition language", "语音识别语言", language));
    speechRow->addWidget(speechLabel);
    const OnboardingSpeechScenario selected = OnboardingRecommendation::selectedScenario(state);
    // The picker's index maps back to a scenario through this list, captured by value in the
    // choose callback.
    const QList<OnboardingSpeechScenario> scenarios{OnboardingSpeechScenario::mixedInterview, OnboardingSpeechScenario::singleLanguage,
                                                    OnboardingSpeechScenario::multilingualMeeting};
    QList<std::pair<QString, bool>> scenarioOptions;
    for (OnboardingSpeechScenario scenario : scenarios)
        scenarioOptions.append({title(scenario, language), scenario == selected});
    QWidget* speechPicker = segments(QStringLiteral("onboarding-speech-scenario"), scenarioOptions,
                                     [this, scenarios](int index) {
                                         chooseScenario(m_host, scenarios[index]);
                                         Q_EMIT changed();
                                     },
                                     editable);
    // Names the group its segments belong to.
    speechLabel->setBuddy(speechPicker);
    speechRow->addWidget(speechPicker);
    speechRow->addStretch(1);
    column->addLayout(speechRow);

    column->addSpacing(4);
    auto* knowledgeRow = new QHBoxLayout;
    knowledgeRow->setSpacing(12);
    QLabel* knowledgeLabel = choiceLabel(t("Local knowledge base", "本地知识库", language));
    knowledgeRow->addWidget(knowledgeLabel);
    QWidget* knowledgePicker = segments(QStringLiteral("onboarding-recommended-knowledge"),
                                        {{t("Needed", "需要", language), state.wantsKnowledge},
                                         {t("Not needed", "不需要", language), !state.wantsKnowledge}},
                                        [this](int index) {
                                            // Segment 0 is "Needed", so index 0 means knowledge is
                                            // wanted.
                                            chooseKnowledge(m_host, index == 0);
                                            Q_EMIT changed();
                                        },
                                        editable);
    knowledgeLabel->setBuddy(knowledgePicker);
    knowledgeRow->addWidget(knowledgePicker);
    knowledgeRow->addStretch(1);
    column->addLayout(knowledgeRow);

    const QString line = detailLine(host);
    auto* detail = new QLabel(card);
    detail->setObjectName(QStringLiteral("onboarding-recommendation-detail"));
    detail->setFont(Fonts::ui(11));
    AppStyle::setTextColour(detail, Theme::accentText(false));
    // The detail stays on one line of fixed height, elided at 560 pixels; the full line goes to
    // the tooltip and the accessible name.
    detail->setFixedHeight(15);
    detail->setToolTip(line);
    detail->setText(QFontMetrics(detail->font()).elidedText(line, Qt::ElideRight, 560));
    AccessibleText::setName(detail, line);
    column->addWidget(detail);
}

} // namespace cw
