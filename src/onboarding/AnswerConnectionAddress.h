#pragma once

#include "AnswerConnectionRules.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cw {

class OnboardingAnswerHost;

// "Connection address": where the selected answer service's requests go, for the services
// bound to an address (Qwen, GLM and Kimi: the base URL; the custom compatible service: the
// base URL and the API path). Each field says beside it why what is typed makes no endpoint;
// "Save connection" stores a valid address through the host. Hidden for the other services.
class AnswerConnectionAddress : public QWidget {
    Q_OBJECT

public:
    explicit AnswerConnectionAddress(OnboardingAnswerHost& host, QWidget* parent = nullptr);

    // Follows the host's settings; what the user is typing stays until the stored address or
    // the service changes.
    void refresh();

private:
    AnswerConnectionRules::Address typed() const;
    void edited();
    void save();

    OnboardingAnswerHost& m_host;
    QLabel* m_title = nullptr;
    QLabel* m_baseCaption = nullptr;
    QLineEdit* m_baseURL = nullptr;
    QLabel* m_baseError = nullptr;
    QWidget* m_pathRow = nullptr;
    QLabel* m_pathCaption = nullptr;
    QLineEdit* m_path = nullptr;
    QLabel* m_pathError = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_message = nullptr;
    bool m_saved = false;
    // What the fields were last filled from.
    std::optional<ReasoningService> m_service;
    AnswerConnectionRules::Address m_shown;
};

} // namespace cw
