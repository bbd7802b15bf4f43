/*
 * Builds the answer-service page: a scroll view holding the configuration card and the credentials
 * card, with a shortcut button below it. refresh runs on every host change. It disables controls
 * while the app is running or transitioning, and it rebuilds the key editor only when the editor
 * identity (service plus credential account) changes. An invalid identity leaves no editor and
 * shows a notice instead. updateShortcut runs on scroll, range change, resize, show and refresh,
 * and hides the button once it has been used or once card 2's top is no longer below the page
 * height minus 80 pixels.
 */
#include "OnboardingAnalysisView.h"

#include "OnboardingAnswerHost.h"
#include "OnboardingAnswerRules.h"
#include "OnboardingLabel.h"
#include "OnboardingServiceSection.h"

#include "ui/AppStyle.h"
#include "ui/BlockReplacer.h"
#include "ui/CredentialEditor.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace cw {

namespace Rules = OnboardingAnswerRules;

OnboardingAnalysisView::OnboardingAnalysisView(OnboardingAnswerHost& host, CredentialEditorFactory editor,
                                               OnboardingAnswerConfiguration::MetricsFactory metrics,
                                               std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_host(host), m_makeEditor(std::move(editor))
{
    setObjectName(QStringLiteral("onboarding-analysis-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("onboarding-answer-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(14);
    m_configuration = new OnboardingAnswerConfiguration(host, std::move(metrics), std::move(clock), content);
    stack->addWidget(m_configuration);
    // The title uses the language at construction; refresh resets it on every change.
    m_credentials = new OnboardingServiceSection(2, Rules::credentialsTitle(host.settings().language), true, content);
    m_credentials->setObjectName(QStringLiteral("credentials"));
    // Starts with empty text; refresh fills it and shows it only for an invalid address.
    m_invalid = onboardingLabel({}, Fonts::ui(12), Theme::textSecondary(false), m_credentials);
    m_invalid->setObjectName(QStringLiteral("onboarding-invalid-address"));
    m_credentials->addContent(m_invalid);
    stack->addWidget(m_credentials);
    stack->addStretch(1);
    m_scroll->setWidget(content);
    // The guide's background shows through the scroll view.
    for (QWidget* layer : {static_cast<QWidget*>(m_scroll), m_scroll->viewport(), content}) {
        // Each of the three layers needs this, since any one of them filling its background would
        // cover the guide behind it.
        QPalette clear = layer->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        layer->setPalette(clear);
        layer->setAutoFillBackground(false);
    }
    column->addWidget(m_scroll, 1);

    m_shortcut = new QPushButton(this);
    m_shortcut->setObjectName(QStringLiteral("onboarding-view-performance-key"));
    m_shortcut->setFont(Fonts::ui(11));
    m_shortcut->setIcon(QIcon(Icons::tinted(QStringLiteral("arrow.down"), 12, Theme::accent())));
    AppStyle::setLink(m_shortcut, Theme::accentText(false));
    connect(m_shortcut, &QPushButton::clicked, this, [this] {
        // Set before updateShortcut, so the button stays hidden from now on whatever the scroll
        // position.
        m_usedShortcut = true;
        // Brings the top of card 2 to the top of the scroll view.
        m_scroll->verticalScrollBar()->setValue(m_credentials->y());
        updateShortcut();
    });
    // A hidden button keeps its size, so the scroll area does not grow or shrink as the shortcut
    // comes and goes.
    QSizePolicy keepPlace = m_shortcut->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_shortcut->setSizePolicy(keepPlace);
    column->addWidget(m_shortcut, 0, Qt::AlignHCenter);

    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &OnboardingAnalysisView::updateShortcut);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &OnboardingAnalysisView::updateShortcut);
    connect(&m_host, &OnboardingAnswerHost::changed, this, &OnboardingAnalysisView::refresh);
    refresh();
}

OnboardingAnalysisView::CredentialEditorFactory OnboardingAnalysisView::credentialEditors(CredentialHost& host)
{
    // The lambda captures host by reference, so the CredentialHost must outlive every call of the
    // factory.
    return [&host](bool analysis, QWidget* parent) -> QWidget* {
        auto* editor = new CredentialEditor(host, analysis, true, false, false, true, parent);
        editor->setObjectName(QStringLiteral("onboarding-credential-editor"));
        return editor;
    };
}

void OnboardingAnalysisView::refresh()
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const bool busy = m_host.isRunning() || m_host.isTransitioning();
    m_configuration->setEnabled(!busy);
    m_credentials->setTitle(Rules::credentialsTitle(language));
    m_shortcut->setText(Rules::shortcutTitle(language));

    // The editor starts afresh for another service or endpoint, dropping a half-typed key
    // and a verdict that belonged to the other one.
    const QString identity = Rules::editorIdentity(settings);
    // editorIdentity uses "invalid" as the account when the credential reference throws, so this
    // suffix marks an address that yields no reference.
    const bool invalid = identity.endsWith(QLatin1String("|invalid"));
    if (identity != m_editorIdentity) {
        m_editorIdentity = identity;
        // previous keeps the old editor for the replace call below, while m_editor is cleared so
        // it stays null when no new editor is made (invalid address or no factory).
        QWidget* previous = std::exchange(m_editor, nullptr);
        if (!invalid && m_makeEditor) {
            m_editor = m_makeEditor(Rules::editsAnalysisKey(settings), m_credentials);
            // Only a first editor is added directly; when one already existed, the new one goes
            // with the old one to BlockReplacer::replace instead.
            if (m_editor && !previous)
                m_credentials->addContent(m_editor);
        }
        BlockReplacer::replace(previous, m_editor);
    }
    if (m_editor)
        m_editor->setEnabled(!busy);
    m_invalid->setText(Rules::invalidAddress(language));
    m_invalid->setVisible(invalid);
    updateShortcut();
}

void OnboardingAnalysisView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateShortcut();
}

void OnboardingAnalysisView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateShortcut();
}

void OnboardingAnalysisView::updateShortcut()
{
    // Card 2's top in page coordinates is its position in the viewport plus the scroll area's
    // offset in this page. Example: viewport y 700, scroll area at y 0, page height 600 gives 700
    // > 520, so the button is shown.
    const int top = m_credentials->mapTo(m_scroll->viewport(), QPoint(0, 0)).y() + m_scroll->y();
    m_shortcut->setVisible(Rules::showsShortcut(m_usedShortcut, top, height()));
}

} // namespace cw
