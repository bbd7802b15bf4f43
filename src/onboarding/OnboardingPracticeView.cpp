/*
 * Gives the user a panel to send one question to the configured answer service and watch the
 * answer arrive as it streams. ask cancels any earlier request, clears the answer and error, and
 * starts run as a task tagged with the current m_revision. run adds each chunk to the answer, and
 * stops as soon as the view is gone, its token is cancelled or the revision has moved on. cancel,
 * the destructor and a hide that the application itself causes all replace m_revision, so late
 * chunks or failures from an old request are dropped. setBusy always calls refresh, which sets
 * texts and enabled states and keeps the keyboard focus on a control that is visible.
 */
#include "OnboardingPracticeView.h"

#include "OnboardingAnswerHost.h"
#include "OnboardingAnswerText.h"
#include "OnboardingLabel.h"
#include "OnboardingResponsePager.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "support/CancelledError.h"
#include "ui/AccessibleControls.h"
#include "ui/AppStyle.h"
#include "ui/AnalysisProviderBrand.h"
#include "ui/Fonts.h"
#include "ui/MeasuredLabel.h"
#include "ui/Theme.h"
#include "ui/WorkIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QHideEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {
namespace {

// Fixed height of the answer pager in pixels. The pager keeps this height whatever the length of
// the answer, and it is hidden while the answer is empty.
constexpr int answerHeight = 170;

QString t(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

// Uses the most specific message it can find: a SidekinError's own message, then a
// ServiceHTTPFailure's description, then what().
QString describe(const std::exception& error)
{
    if (const auto* sidekin = dynamic_cast<const SidekinError*>(&error))
        return sidekin->message();
    if (const auto* http = dynamic_cast<const ServiceHTTPFailure*>(&error))
        return http->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace

OnboardingPracticeView::OnboardingPracticeView(OnboardingAnswerHost& host, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("onboarding-practice"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The header layout is kept so that refresh can insert the provider badge at index 1, between
    // the title and the stretch.
    auto* header = m_header = new QHBoxLayout;
    header->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setFont(Fonts::ui(13, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);
    column->addLayout(header);

    auto* controls = new QHBoxLayout;
    m_question = new QLineEdit(this);
    m_question->setObjectName(QStringLiteral("onboarding-practice-question"));
    // Making the question field the title's buddy links the label to the field for keyboard and
    // screen-reader use.
    m_title->setBuddy(m_question);
    controls->addWidget(m_question, 1);
    m_ask = new QPushButton(this);
    m_ask->setObjectName(QStringLiteral("onboarding-practice-ask"));
    connect(m_ask, &QPushButton::clicked, this, &OnboardingPracticeView::ask);
    controls->addWidget(m_ask);
    m_spinner = new WorkIndicator(this, 6, Theme::accent());
    m_spinner->setObjectName(QStringLiteral("onboarding-practice-progress"));
    controls->addWidget(m_spinner);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("onboarding-practice-cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &OnboardingPracticeView::cancel);
    controls->addWidget(m_cancel);
    column->addLayout(controls);

    m_notice = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), this);
    m_notice->setObjectName(QStringLiteral("onboarding-practice-notice"));
    column->addWidget(m_notice);

    m_pager = new OnboardingResponsePager({}, host.settings().language, this);
    m_pager->setObjectName(QStringLiteral("onboarding-practice-answer"));
    m_pager->setFixedHeight(answerHeight);
    column->addWidget(m_pager);

    m_errorLabel = new MeasuredLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("onboarding-practice-error"));
    m_errorLabel->setFont(Fonts::ui(11));
    m_errorLabel->setWordWrap(true);
    AppStyle::setTextColour(m_errorLabel, Theme::failureText(false));
    // At most three lines; the whole message is the tooltip.
    m_errorLabel->setMaximumHeight(QFontMetrics(m_errorLabel->font()).lineSpacing() * 3 + 2);
    column->addWidget(m_errorLabel);

    connect(&m_host, &OnboardingAnswerHost::changed, this, &OnboardingPracticeView::refresh);
    // setBusy(false) runs the first refresh, which hides the spinner and Cancel. The two show
    // calls then hide the empty pager and error label.
    setBusy(false);
    showAnswer();
    showError();
}

// Cancelling here replaces the revision and cancels the token, so a running coroutine stops at its
// next check instead of writing to this view.
OnboardingPracticeView::~OnboardingPracticeView() { cancel(); }

QString OnboardingPracticeView::placeholder(AppLanguage language)
{
    return t("How can I introduce an idea clearly?", "怎样清楚地介绍一个方案？", language);
}

void OnboardingPracticeView::refresh()
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    m_title->setText(t("Try a question", "试问一句", language));
    // The badge has no setters: a new one for another service or model.
    const QString brandKey = QString::number(int(settings.reasoningService)) + settings.analysisModel() + QString::number(int(language));
    if (!m_brand || brandKey != m_brandKey) {
        delete m_brand;
        m_brandKey = brandKey;
        m_brand = new AnalysisProviderBrand(settings.reasoningService, settings.analysisModel(), true, this);
        m_brand->setObjectName(QStringLiteral("onboarding-practice-provider"));
        m_brand->setLanguage(language);
        // Index 1 puts the badge after the title and before the stretch; deleting the old badge
        // removes it from the layout, so the index stays the same.
        m_header->insertWidget(1, m_brand);
    }
    m_question->setPlaceholderText(placeholder(language));
    m_ask->setText(t("Ask this service", "向此服务提问", language));
    m_cancel->setText(t("Cancel", "取消", language));
    m_notice->setText(m_host.isMock() ? t("Preview response only. No API call is made.", "仅展示示例回答，不调用 API。", language)
                                      : t("Sends only this question; no history or documents. Uses your service's API allowance.",
                                          "仅发送本次问题，不附带历史或资料，会产生所选服务的 API 用量。", language));
    m_pager->setLanguage(language);
    // The keyboard stays on a stop that shows and takes it: Cancel while the answer runs, Ask
    // again once it has ended. A disabled or hidden control would hand it on to the next one
    // in the window, past the answer.
    const bool keyboardHere = m_ask->hasFocus() || m_question->hasFocus() || m_cancel->hasFocus();
    if (m_busy) {
        m_spinner->setVisible(true);
        m_cancel->setVisible(true);
        if (keyboardHere)
            m_cancel->setFocus(Qt::OtherFocusReason);
    }
    m_question->setEnabled(!m_busy);
    // An empty field does not hold Ask back: the placeholder question is sent then.
    m_ask->setEnabled(m_host.hasAnswerCredential() && !m_busy && !m_host.isTransitioning());
    if (!m_busy) {
        if (m_cancel->hasFocus())
            (m_ask->isEnabled() ? static_cast<QWidget*>(m_ask) : m_question)->setFocus(Qt::OtherFocusReason);
        m_spinner->setVisible(false);
        m_cancel->setVisible(false);
    }
}

void OnboardingPracticeView::ask()
{
    // Cancelling first creates a new revision, so chunks from the earlier request are dropped and
    // the capture below tags this request with the new revision.
    cancel();
    m_answer.clear();
    m_error.clear();
    showAnswer();
    showError();
    setBusy(true);
    const QUuid revision = m_revision;
    const QString question = m_question->text().trimmed();
    // If run finishes before its first suspension, finish has already cleared busy, so the handle
    // just stored is cleared again.
    m_task = TaskHandle::start([this, revision, question](CancelToken token) { return run(token, revision, question); });
    // A request refused before its first suspension has already finished.
    if (!m_busy)
        m_task = {};
}

QCoro::Task<> OnboardingPracticeView::run(CancelToken token, QUuid revision, QString question)
{
    QPointer<OnboardingPracticeView> alive(this);
    // The check is made after every await: it needs the view alive, the token not cancelled, and
    // the revision unchanged since ask.
    const auto current = [&] { return alive && !token.isCancelled() && m_revision == revision; };
    try {
        if (question.isEmpty())
            question = placeholder(m_host.settings().language);
        // The stream is tied to the token, so cancel stops the stream as well as this coroutine.
        AnswerStream stream = m_host.practiceAnswer(question);
        stream.cancelOn(token);
        while (true) {
            auto next = stream.next();
            std::optional<QString> chunk = co_await std::move(next);
            if (!current())
                co_return;
            // An empty optional marks the end of the stream.
            if (!chunk)
                break;
            m_answer += *chunk;
            showAnswer();
        }
        // finish runs before the announcement, so focus is already back on Ask and no focus change
        // cuts the speech short.
        finish(revision);
        // The answer shows beside the keyboard, which stays on the buttons: its opening is
        // heard, once the keyboard is back on Ask (a focus change would cut it short).
        const QString shown = OnboardingAnswerText::render(m_answer, m_host.settings().language).text;
        // This takes the first non-empty line of the rendered answer: "Sure.\n\nFirst…" gives
        // "Sure.".
        const QString opening = shown.section(QLatin1Char('\n'), 0, 0, QString::SectionSkipEmpty).trimmed();
        if (!opening.isEmpty())
            AccessibleControls::announce(window(), opening);
    } catch (const CancelledError&) {
        // Cancelled by this view: nothing more to show.
    } catch (const std::exception& error) {
        // A failure from an old or cancelled request leaves the current view untouched.
        if (!current())
            co_return;
        m_error = L10n::text(describe(error), m_host.settings().language);
        showError();
        finish(revision);
        AccessibleControls::announce(window(), m_error);
    }
}

void OnboardingPracticeView::finish(const QUuid& revision)
{
    // A run whose revision is out of date cannot clear a newer task or its busy state.
    if (m_revision != revision)
        return;
    m_task = {};
    setBusy(false);
}

void OnboardingPracticeView::cancel()
{
    // The new revision is set before the task is cancelled, so anything the old task does while it
    // unwinds is already stale.
    m_revision = QUuid::createUuid();
    m_task.cancel();
    m_task = {};
    setBusy(false);
}

void OnboardingPracticeView::hideEvent(QHideEvent* event)
{
    // Leaving the page (or closing the guide) ends the request; late chunks are dropped. A
    // minimised window keeps it.
    if (!event->spontaneous())
        cancel();
    QWidget::hideEvent(event);
}

void OnboardingPracticeView::setBusy(bool busy)
{
    // Every change of busy state goes through refresh, so the spinner, Cancel and focus always
    // match m_busy.
    m_busy = busy;
    refresh();
}

void OnboardingPracticeView::showAnswer()
{
    m_pager->setText(m_answer);
    m_pager->setVisible(!m_answer.isEmpty());
}

void OnboardingPracticeView::showError()
{
    m_errorLabel->setText(m_error);
    m_errorLabel->setToolTip(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
}

} // namespace cw
