#include "OnboardingModelsView.h"

#include "OnboardingModelsRules.h"

#include "core/OnboardingCapabilityStatus.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"
#include "OnboardingLabel.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {
namespace {

using Card = OnboardingModelsRules::Card;
using Feature = OnboardingSetupSnapshot::Feature;

} // namespace

OnboardingModelsView::OnboardingModelsView(OnboardingHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("onboarding-models"));
    // A new installation gets the recommendation for this machine once.
    OnboardingSetup::applyInitialIfNeeded(m_host);

    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const OnboardingSetupSnapshot snapshot = OnboardingSetup::snapshot(m_host);
    const bool editable = OnboardingModelsRules::editable(m_host);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto card = [&](Card which, Feature feature, int height) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("onboarding-card-") + OnboardingModelsRules::cardObjectName(which));
        frame->setFixedHeight(height);
        frame->setStyleSheet(QStringLiteral("#%1 { background: rgba(255,255,255,140); border: 1px solid rgba(0,0,0,14); border-radius: 12px; }")
                                 .arg(frame->objectName()));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(6);
        auto* header = new QHBoxLayout;
        auto* icon = new QLabel(frame);
        icon->setPixmap(Icons::tinted(OnboardingModelsRules::cardIcon(which), 15, Theme::textPrimary(false)));
        header->addWidget(icon);
        header->addWidget(onboardingLabel(OnboardingModelsRules::cardTitle(which, language), Fonts::ui(14, QFont::DemiBold), Theme::textPrimary(false), frame));
        const OnboardingCapabilityStatus status = snapshot[feature].status;
        auto* badge = onboardingLabel(OnboardingCapability::title(status, language), Fonts::ui(11), Theme::textSecondary(false), frame);
        badge->setObjectName(QStringLiteral("onboarding-status-") + OnboardingModelsRules::cardObjectName(which));
        badge->setToolTip(OnboardingCapability::helpText(status, language));
        header->addWidget(badge);
        header->addStretch(1);
        auto* advanced = new QPushButton(OnboardingModelsRules::advancedTitle(language), frame);
        advanced->setObjectName(OnboardingModelsRules::advancedObjectName(which));
        advanced->setAccessibleName(OnboardingModelsRules::cardTitle(which, language) + QLatin1Char(' ')
                                    + OnboardingModelsRules::advancedTitle(language));
        advanced->setFlat(true);
        advanced->setStyleSheet(QStringLiteral("color: %1").arg(Theme::accent().name()));
        advanced->setEnabled(OnboardingModelsRules::advancedEnabled(m_host, which));
        header->addWidget(advanced);
        layout->addLayout(header);
        column->addWidget(frame);
        return layout;
    };

    QVBoxLayout* speech = card(Card::speech, Feature::speech, 72);
    if (auto text = OnboardingModelsRules::typingText(m_host, Card::speech)) {
        speech->addWidget(onboardingLabel(*text, Fonts::ui(12), Theme::textSecondary(false), this));
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(onboardingLabel(OnboardingModelsRules::speechName(settings.listeningService, language), Fonts::ui(13, QFont::Medium),
                             Theme::textPrimary(false), this), 1);
        row->addWidget(onboardingLabel(OnboardingModelsRules::speechLanguageText(language), Fonts::ui(12), Theme::textSecondary(false), this));
        speech->addLayout(row);
    }

    QVBoxLayout* knowledge = card(Card::knowledge, Feature::knowledge, 86);
    auto* knowledgeSwitch = new TrailingSwitch(OnboardingModelsRules::knowledgeLabel(language), this);
    knowledgeSwitch->setObjectName(QStringLiteral("onboarding-knowledge"));
    knowledgeSwitch->setChecked(m_host.onboarding().state().wantsKnowledge);
    knowledgeSwitch->setEnabled(editable);
    connect(knowledgeSwitch, &TrailingSwitch::toggled, this, [this](bool on) {
        OnboardingModelsRules::setKnowledge(m_host, on);
        Q_EMIT changed();
    });
    knowledge->addWidget(knowledgeSwitch);

    QVBoxLayout* kib = card(Card::kib, Feature::proactive, 86);
    if (auto text = OnboardingModelsRules::typingText(m_host, Card::kib)) {
        kib->addWidget(onboardingLabel(*text, Fonts::ui(12), Theme::textSecondary(false), this));
    } else {
        auto* kibSwitch = new TrailingSwitch(OnboardingModelsRules::kibLabel(settings.listeningService, language), this);
        kibSwitch->setObjectName(QStringLiteral("onboarding-kib"));
        kibSwitch->setChecked(settings.automaticSuggestions);
        kibSwitch->setEnabled(OnboardingModelsRules::kibEnabled(m_host));
        connect(kibSwitch, &TrailingSwitch::toggled, this, [this](bool on) {
            OnboardingModelsRules::setKib(m_host, on);
            Q_EMIT changed();
        });
        kib->addWidget(kibSwitch);
    }
    column->addStretch(1);
}

} // namespace cw
