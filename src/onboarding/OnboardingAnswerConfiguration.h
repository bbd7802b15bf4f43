#pragma once

#include "core/AppSettings.h"
#include "support/Clock.h"

#include "OnboardingServiceSection.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace cw {

class AnalysisModelFields;
class AnswerConnectionAddress;
class OnboardingAnswerHost;

// Card 1 of the answer-service page: the provider, its recommended setup, the shared OpenAI
// key, the configuration in one line, the connection address of a service bound to one, the
// model fields and the performance card. Every
// change is written to the host at once as one settings assignment.
class OnboardingAnswerConfiguration : public OnboardingServiceSection {
    Q_OBJECT

public:
    // The performance and price card of the settings: made once, then brought up to date when
    // they change, so what it holds (its details button, the focus on it) stays in place.
    struct MetricsFactory {
        std::function<QWidget*(const AppSettings& settings, QWidget* parent)> make;
        std::function<void(QWidget* card, const AppSettings& settings)> update;
        explicit operator bool() const { return make && update; }
    };

    OnboardingAnswerConfiguration(OnboardingAnswerHost& host, MetricsFactory metrics = {},
                                  std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);

    AnalysisModelFields* fields() const { return m_fields; }
    AnswerConnectionAddress* address() const { return m_address; }

public Q_SLOTS:
    void refresh();

private:
    OnboardingAnswerHost& m_host;
    MetricsFactory m_makeMetrics;
    QComboBox* m_provider = nullptr;
    QPushButton* m_apply = nullptr;
    QCheckBox* m_shared = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_tags = nullptr;
    AnswerConnectionAddress* m_address = nullptr;
    AnalysisModelFields* m_fields = nullptr;
    QWidget* m_metrics = nullptr;
    std::optional<AppSettings> m_metricsFor;
    std::optional<AppLanguage> m_providerLanguage;
};

// Four preferred model configurations with their logos; fixed texts, reads no settings.
class OnboardingAnswerRecommendations : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingAnswerRecommendations(AppLanguage language, QWidget* parent = nullptr);
};

} // namespace cw
