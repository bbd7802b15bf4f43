/*
 * Builds card 1 of the answer page and the fixed recommendations list. The card's controls call
 * OnboardingAnswerRules or the address and model-field widgets, which write whole settings to the
 * host. The host's changed signal then runs refresh, which re-reads the settings and brings every
 * label, button state and child widget up to date, so no control keeps its own copy of the
 * settings. The metrics card is made on the first refresh that has a factory and is afterwards
 * only updated, and only when the settings differ from those it last showed.
 */
#include "OnboardingAnswerConfiguration.h"

#include "AnalysisModelFields.h"
#include "AnswerConnectionAddress.h"
#include "OnboardingAnswerHost.h"
#include "OnboardingCard.h"
#include "OnboardingAnswerRules.h"
#include "OnboardingLabel.h"

#include "core/AnalysisConfigurations.h"
#include "core/ServiceGuide.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/AnalysisProviderLogo.h"
#include "ui/AppStyle.h"
#include "ui/BlockReplacer.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

namespace Rules = OnboardingAnswerRules;

OnboardingAnswerConfiguration::OnboardingAnswerConfiguration(OnboardingAnswerHost& host, MetricsFactory metrics,
                                                             std::shared_ptr<Clock> clock, QWidget* parent)
    : OnboardingServiceSection(1, Rules::cardTitle(host.settings().language), false, parent), m_host(host),
      m_makeMetrics(std::move(metrics))
{
    setObjectName(QStringLiteral("onboarding-answer-configuration"));

    auto* providerRow = new QWidget(this);
    auto* row = new QHBoxLayout(providerRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_provider = new QComboBox(providerRow);
    m_provider->setObjectName(QStringLiteral("onboarding-analysis-provider"));
    m_provider->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only for user picks, not for setCurrentIndex in refresh, so refreshing never
    // writes the settings back.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        // The item data holds the service as an int, as refresh stores it.
        Rules::pickProvider(m_host, ReasoningService(m_provider->itemData(index).toInt()));
    });
    row->addWidget(m_provider);
    m_apply = new QPushButton(providerRow);
    m_apply->setObjectName(QStringLiteral("apply-analysis-recommendation"));
    m_apply->setFlat(true);
    m_apply->setFont(Fonts::ui(11, QFont::Medium));
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // Does nothing when the recommendation is already in use.
        Rules::applyRecommendation(m_host);
        // The button keeps the keyboard and only its name changes, which a screen reader does
        // not speak: what it applied is told instead.
        AccessibleControls::announce(window(), Rules::appliedAnnouncement(m_host.settings()));
    });
    row->addWidget(m_apply);
    m_shared = new QCheckBox(providerRow);
    m_shared->setObjectName(QStringLiteral("analysis-share-openai-key"));
    m_shared->setFont(Fonts::ui(11));
    // clicked, not toggled: the setChecked call in refresh does not emit it and so causes no
    // write.
    connect(m_shared, &QCheckBox::clicked, this, [this](bool on) { Rules::setSharedKey(m_host, on); });
    row->addWidget(m_shared);
    row->addStretch(1);
    addContent(providerRow);

    auto* currentRow = new QWidget(this);
    auto* line = new QHBoxLayout(currentRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* icon = new QLabel(currentRow);
    icon->setPixmap(Icons::tinted(QStringLiteral("slider.horizontal.3"), 13, Theme::accent()));
    line->addWidget(icon);
    m_current = new QLabel(currentRow);
    m_current->setObjectName(QStringLiteral("analysis-current-configuration"));
    m_current->setFont(Fonts::ui(11, QFont::Medium));
    line->addWidget(m_current);
    m_tags = new QLabel(currentRow);
    m_tags->setObjectName(QStringLiteral("analysis-recommendation-tags"));
    m_tags->setFont(Fonts::ui(11, QFont::Medium));
    AppStyle::setTextColour(m_tags, Theme::textSecondary(false));
    line->addWidget(m_tags);
    line->addStretch(1);
    addContent(currentRow);

    m_address = new AnswerConnectionAddress(host, this);
    addContent(m_address);

    // The model fields read and write through the host with these two callbacks.
    m_fields = new AnalysisModelFields([this] { return m_host.settings(); },
                                       [this](const AppSettings& settings) { m_host.setSettings(settings); },
                                       std::move(clock), this);
    addContent(m_fields);
    addContent(onboardingDivider(this));

    connect(&m_host, &OnboardingAnswerHost::changed, this, &OnboardingAnswerConfiguration::refresh);
    refresh();
}

void OnboardingAnswerConfiguration::refresh()
{
    const AppSettings settings = m_fields->current();
    const AppLanguage language = settings.language;
    setTitle(Rules::cardTitle(language));

    // Items are rebuilt only for another language, never inside the picker's own signal.
    if (m_providerLanguage != language) {
        m_providerLanguage = language;
        // m_providerLanguage starts empty, so the first refresh always fills the picker.
        m_provider->clear();
        for (const auto& option : Rules::providers(language))
            m_provider->addItem(option.text, int(option.service));
    }
    // sharedOpenAI shows as the OpenAI item because pickedProvider maps it to separateOpenAI; a
    // service without an item gives index -1, which selects nothing.
    m_provider->setCurrentIndex(m_provider->findData(int(Rules::pickedProvider(settings))));
    // At least the picker width; wider where a provider name needs it ("Custom compatible API").
    m_provider->setMinimumWidth(Rules::pickerWidth(language));
    AccessibleText::setName(m_provider, ServiceGuide::text(QStringLiteral("Provider"), QStringLiteral("AI 服务商"), language));

    const bool applied = settings.usesRecommendedAnalysis();
    m_apply->setText(Rules::applyTitle(settings));
    AccessibleText::setName(m_apply, Rules::applyAccessibleName(settings));
    // The check icon appears only while the recommendation is in use.
    m_apply->setIcon(applied ? QIcon(Icons::tinted(QStringLiteral("checkmark.circle.fill"), 12, Theme::success())) : QIcon());
    const QColor tint = applied ? Theme::successText(false) : Theme::accentText(false);
    AppStyle::setLink(m_apply, tint);
    // Disabled when the catalog has no recommendation for the selected service.
    m_apply->setEnabled(Rules::applyEnabled(settings));

    m_shared->setVisible(Rules::showsSharedKey(settings));
    m_shared->setText(Rules::sharedKeyTitle(language));
    m_shared->setEnabled(Rules::sharedKeyEnabled(m_host));
    // Checked only when a speech key is stored and the shared service is selected.
    m_shared->setChecked(Rules::sharedKeyOn(m_host));

    m_current->setText(Rules::currentConfiguration(settings));
    const QString tags = Rules::recommendationTags(settings);
    m_tags->setText(tags);
    // The tags label hides when the recommendation is not in use, since the tags are then empty.
    m_tags->setVisible(!tags.isEmpty());
    m_address->refresh();
    m_fields->refresh();

    // m_metricsFor starts empty, so the first refresh with a factory always reaches make or
    // update, and later refreshes with equal settings leave the card alone.
    if (m_makeMetrics && m_metricsFor != settings) {
        m_metricsFor = settings;
        if (m_metrics) {
            m_makeMetrics.update(m_metrics, settings);
        } else if ((m_metrics = m_makeMetrics.make(settings, this))) {
            addContent(m_metrics);
            // Null as the old block: the card is new and takes no other block's place.
            BlockReplacer::replace(nullptr, m_metrics);
        }
    }
}

OnboardingAnswerRecommendations::OnboardingAnswerRecommendations(AppLanguage language, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboarding-answer-recommendations"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(onboardingDivider(this));
    auto* heading = onboardingLabel(ServiceGuide::text(QStringLiteral("Preferred model configurations"),
                                                       QString::fromUtf8("优先推荐模型配置"), language),
                                    Fonts::ui(12, QFont::DemiBold), Theme::textSecondary(false), this);
    column->addWidget(heading);
    // The heading and each row's title and text are joined by newlines into one accessible name
    // for the whole list.
    QStringList accessible{heading->text()};
    // One row for each featured configuration, in the order featured() returns them.
    for (const FeaturedAnalysisConfiguration& featured : AnalysisConfigurations::featured()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new AnalysisProviderLogo(featured.service, 18, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(onboardingLabel(featured.title(), Fonts::ui(12, QFont::DemiBold), Theme::textPrimary(false), this));
        const QString text = ServiceGuide::text(featured.english, featured.chinese, language);
        texts->addWidget(onboardingLabel(text, Fonts::ui(11), Theme::textSecondary(false), this));
        row->addLayout(texts, 1);
        column->addLayout(row);
        accessible << featured.title() << text;
    }
    AccessibleText::setName(this, accessible.join(QLatin1Char('\n')));
}

} // namespace cw
