#pragma once

#include "core/AppLanguage.h"
#include "core/CredentialCheckFeedback.h"

#include <QFrame>
#include <QWidget>

#include <functional>

class QLabel;

namespace cw {

class CredentialHost;

// The state of one stored API key without the key: an icon, a title, a detail line (a fixed
// mask once a key is stored) and a spinner while the keyring is read. In the embedding
// variant it reports the cloud embedding check instead of the plain key state.
class CredentialStatus : public QWidget {
    Q_OBJECT

public:
    CredentialStatus(CredentialHost& host, bool analysis, bool embedding, QWidget* parent = nullptr);

    QString title() const;
    QString iconSymbol() const;
    bool iconGreen() const;

private:
    void refresh();

    CredentialHost& m_host;
    const bool m_analysis;
    const bool m_embedding;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_mask;
    QLabel* m_detail;
    QWidget* m_spinner;
};

// The body of the popover that explains the result of an explicit key check.
class CredentialCheckResultView : public QFrame {
    Q_OBJECT

public:
    CredentialCheckResultView(CredentialCheckFeedback feedback, AppLanguage language, std::function<void()> dismiss,
                              QWidget* parent = nullptr);
    void setFeedback(CredentialCheckFeedback feedback);

private:
    AppLanguage m_language;
    QLabel* m_icon;
    QWidget* m_spinner;
    QLabel* m_title;
    QLabel* m_message;
};

// A small indeterminate spinner drawn with the palette's text colour.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget* parent = nullptr, int size = 14);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_angle = 0;
    int m_timer = 0;
    void timerEvent(QTimerEvent* event) override;
};

} // namespace cw
