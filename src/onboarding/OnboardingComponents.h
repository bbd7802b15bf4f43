#pragma once

#include "ui/CardFrame.h"

#include "core/AppLanguage.h"
#include "core/OnboardingCapabilityStatus.h"
#include "core/OnboardingSetupSnapshot.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace cw {

// A status as a small tinted capsule: symbol and title, green when it works.
class OnboardingCapabilityBadge : public QLabel {
    Q_OBJECT

public:
    OnboardingCapabilityBadge(OnboardingCapabilityStatus status, AppLanguage language, QWidget* parent = nullptr);
    OnboardingCapabilityStatus status() const { return m_status; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingCapabilityStatus m_status;
    QPixmap m_symbol;
};

// An icon and a bold title over a secondary explanation.
QWidget* onboardingNote(const QString& icon, const QString& title, const QString& detail, QWidget* parent);

// The frame of every detail panel of the models step: title, a scrolling body of fixed
// height, how edits are kept, and Done, the window's default button while the focus is inside
// (Return on a control that has no use for it). Done only closes, as Escape does.
// While it shows over the step it holds the keyboard: Tab goes round its own controls only,
// never to the covered ones behind it, and a screen reader hears it as a dialog named by its
// title as the focus comes into it.
class OnboardingAdvancedPanel : public CardFrame {
    Q_OBJECT

public:
    // Every panel's width, whatever its body holds.
    static constexpr int panelWidth = 480;

    OnboardingAdvancedPanel(const QString& title, const QString& icon, AppLanguage language, bool savesImmediately,
                            std::function<void()> close, QWidget* parent = nullptr);

    // Where the caller puts its controls, one below the other.
    QVBoxLayout* body() const { return m_body; }
    QWidget* bodyWidget() const { return m_bodyWidget; }

    static QString footnote(bool savesImmediately, AppLanguage language);

    // The controls Tab reaches inside, in the order they are drawn.
    QList<QWidget*> tabStops();

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_close;
    QVBoxLayout* m_body;
    QWidget* m_bodyWidget;
};

// What the chosen setup still has to fetch, with sizes, and what else prepares meanwhile.
class OnboardingDownloadSummary : public QWidget {
    Q_OBJECT

public:
    OnboardingDownloadSummary(const OnboardingSetupSnapshot& setup, AppLanguage language, QWidget* parent = nullptr);

    static QString emptyText(bool needsRuviLoad, AppLanguage language);
    // The status word a row shows while its resource moves; empty otherwise.
    static QString statusWord(OnboardingCapabilityStatus status, AppLanguage language);
    static QString sizeText(const OnboardingSetupSnapshot::Resource& resource, AppLanguage language);
    static QString sizeTooltip(const OnboardingSetupSnapshot::Resource& resource, AppLanguage language);
    static QString backgroundText(const QStringList& names, AppLanguage language);
};

} // namespace cw
