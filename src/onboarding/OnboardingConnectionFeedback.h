#pragma once

#include "core/AppLanguage.h"
#include "providers/OnboardingConnectionFailure.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

namespace cw {

// The verdict line of an answer-service key: stored or not, tested, passed or failed with
// the failure's class (and, in the full form, its advice).
class OnboardingConnectionFeedback : public QWidget {
    Q_OBJECT

public:
    struct State {
        AppLanguage language = AppLanguage::english;
        bool testing = false;
        bool verified = false;
        bool saved = false;
        bool mock = false;
        std::optional<OnboardingConnectionFailure> failure;
        bool compact = false;
        bool operator==(const State&) const = default;
    };

    static QString title(const State& state);
    static QString symbol(const State& state);
    static QColor colour(const State& state);
    // Empty unless a failure is shown in the full form.
    static QString advice(const State& state);

    explicit OnboardingConnectionFeedback(const State& state, QWidget* parent = nullptr);
    void setState(const State& state);
    const State& state() const { return m_state; }

private:
    State m_state;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_advice = nullptr;
};

} // namespace cw
