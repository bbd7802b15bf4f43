#pragma once

#include "core/AppLanguage.h"
#include "core/OnboardingSetupSnapshot.h"
#include "core/OnboardingSpeechScenario.h"

#include <QStringList>
#include <QWidget>

namespace cw {

class OnboardingHost;

// The models step's left column: the three capabilities of the chosen setup with their
// model and status, and what the user can already do while something is missing.
class OnboardingDetectedModelsView : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingDetectedModelsView(const OnboardingHost& host, QWidget* parent = nullptr);

    static QString featureName(OnboardingSetupSnapshot::Feature feature, AppLanguage language);
    static QString quickStartDetail(const OnboardingSetupSnapshot& setup, AppLanguage language);
};

// The card on top of the models page: the recommended setup, steered by the speech
// situation and whether a knowledge base is wanted, with Restore after a manual choice.
class OnboardingRecommendationView : public QWidget {
    Q_OBJECT

public:
    OnboardingRecommendationView(OnboardingHost& host, QWidget* parent = nullptr);

    // Stores the situation and applies the recommendation for it.
    static void chooseScenario(OnboardingHost& host, OnboardingSpeechScenario scenario);
    static void chooseKnowledge(OnboardingHost& host, bool wanted);
    // Usable when the setup may change and the settings left the recommendation (or the
    // user picked the speech engine by hand).
    static bool restoreEnabled(const OnboardingHost& host);
    static void restore(OnboardingHost& host);
    static QString detailLine(const OnboardingHost& host);
    // Chinese labels are shorter.
    static int labelWidth(AppLanguage language, const QStringList& preferredLanguages);

Q_SIGNALS:
    void changed();

private:
    QWidget* segments(const QString& objectName, const QList<std::pair<QString, bool>>& options,
                      std::function<void(int)> choose, bool enabled);

    OnboardingHost& m_host;
};

} // namespace cw
