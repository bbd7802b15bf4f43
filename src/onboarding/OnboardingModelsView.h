#pragma once

#include <QWidget>

namespace cw {

class OnboardingHost;

// The models step's page: one card each for live transcription, knowledge retrieval and
// automatic suggestions, with their status and the choices that go straight into the setup.
class OnboardingModelsView : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingModelsView(OnboardingHost& host, QWidget* parent = nullptr);

Q_SIGNALS:
    // A choice was made; the window redraws from the host.
    void changed();

private:
    OnboardingHost& m_host;
};

} // namespace cw
