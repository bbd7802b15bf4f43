/*
 * Builds and drives the local detection test panel: a sample-question box, a run button with a
 * busy mark, a verdict with detail captions, an error line and a fixed note. Results live in
 * m_result or m_error, and only refresh() maps them and the host's state onto the widgets, so
 * every handler changes state and then calls it. At most one test run is held at a time. It is
 * cancelled when a new run starts, when the panel is hidden and when the panel is destroyed, so
 * its callback is never reported into a panel that is gone.
 */
#include "settings/DetectionTestSection.h"

#include "core/ServiceGuide.h"
#include "settings/KibSensitivity.h"
#include "settings/SettingsSection.h"
#include "ui/AccessibleText.h"
#include "ui/MultiLineBox.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

DetectionTestSection::DetectionTestSection(DetectionTestHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_threshold(host.threshold())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(10);
    m_text = new MultiLineBox(this);
    m_text->setObjectName(QStringLiteral("ruvi-test-text"));
    const int line = m_text->fontMetrics().lineSpacing();
    // The box grows from two to four lines plus 12 pixels; with a 16-pixel line spacing that is 44
    // to 76 pixels.
    m_text->setMinimumHeight(2 * line + 12);
    m_text->setMaximumHeight(4 * line + 12);
    layout->addWidget(m_text);
    // Editing the sample drops the old verdict and error, because they described different text.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        m_result.reset();
        m_error.clear();
        refresh();
    });

    auto* row = new QHBoxLayout;
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("ruvi-test-run"));
    connect(m_button, &QPushButton::clicked, this, &DetectionTestSection::run);
    row->addWidget(m_button);
    m_spinner = settingsstyle::caption(this, false);
    m_spinner->setObjectName(QStringLiteral("ruvi-test-spinner"));
    m_spinner->setText(QStringLiteral("…"));
    row->addWidget(m_spinner);
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("ruvi-test-verdict"));
    row->addWidget(m_verdict);
    row->addStretch();
    layout->addLayout(row);

    m_prediction = settingsstyle::caption(this);
    m_prediction->setObjectName(QStringLiteral("ruvi-test-result"));
    m_preparation = settingsstyle::caption(this);
    m_preparation->setObjectName(QStringLiteral("ruvi-test-preparation"));
    m_reason = settingsstyle::caption(this);
    m_errorLabel = settingsstyle::caption(this);
    m_errorLabel->setObjectName(QStringLiteral("ruvi-test-error"));
    // Only the error line is painted in the failure colour.
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, Theme::failureText(false));
    m_errorLabel->setPalette(red);
    m_note = settingsstyle::caption(this);
    for (QLabel* label : {m_prediction, m_preparation, m_reason, m_errorLabel, m_note})
        layout->addWidget(label);

    connect(&host, &DetectionTestHost::changed, this, [this] {
        // A new sensitivity makes the last verdict stale; a failure line stays.
        if (m_host.threshold() != m_threshold) {
            m_threshold = m_host.threshold();
            m_result.reset();
        }
        refresh();
    });
    refresh();
}

// Cancelling here means a late outcome is never reported to a destroyed panel, because a cancelled
// run reports nothing.
DetectionTestSection::~DetectionTestSection() { cancelRun(); }

void DetectionTestSection::cancelRun()
{
    if (m_run) {
        m_run->cancel();
        m_run.reset();
    }
}

void DetectionTestSection::run()
{
    m_result.reset();
    m_error.clear();
    // One test at a time: an earlier run is cancelled before its handle is replaced.
    cancelRun();
    refresh();
    // The callback captures this without a guard; cancelRun in the destructor and in hideEvent
    // keeps it from being reported afterwards. A nullopt outcome becomes the localized failure
    // line instead of a result.
    m_run = m_host.startTest(m_text->toPlainText(), [this](std::optional<RuviDiagnosticResult> result) {
        if (result)
            m_result = *result;
        else
            m_error = detectiontest::failureText(m_host.language());
        refresh();
    });
}

void DetectionTestSection::hideEvent(QHideEvent* event)
{
    // Hiding the panel abandons a running test, and its outcome is never shown.
    cancelRun();
    QWidget::hideEvent(event);
}

void DetectionTestSection::refresh()
{
    const AppLanguage language = m_host.language();
    // Picks the English or Chinese text for the host's current language on every refresh, so a
    // language change appears on the next changed signal.
    auto pair = [language](const char* english, const char* chinese) {
        return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
    };
    m_text->setPlaceholderText(pair("Enter a sample question", "输入一段模拟提问"));
    AccessibleText::setName(m_text, m_text->placeholderText());
    m_text->setEnabled(!m_host.isTesting());
    m_button->setText(pair("Test local detection", "测试本地判断"));
    // canRun decides from the text, the lock, whether the runtime is busy and whether it is
    // installed.
    m_button->setEnabled(detectiontest::canRun(m_text->toPlainText(), m_host.isLocked(), m_host.runtimeBusy(),
                                               m_host.runtimeInstalled()));
    m_spinner->setVisible(m_host.isTesting());
    const bool hasResult = m_result.has_value();
    m_verdict->setVisible(hasResult);
    m_prediction->setVisible(hasResult);
    m_reason->setVisible(hasResult);
    // The && keeps *m_result from being read when there is no result.
    m_preparation->setVisible(hasResult && detectiontest::showsPreparation(*m_result));
    if (hasResult) {
        // Only a threshold decision counts as starting an answer and gets a check mark in the
        // success colour. Any other decision gets a clock mark in the secondary colour.
        const bool trigger = m_result->decision == RuviTriggerDecision::threshold;
        m_verdict->setText((trigger ? QStringLiteral("✓ ") : QStringLiteral("◷ "))
                           + detectiontest::verdict(m_result->decision, language));
        QPalette palette = m_verdict->palette();
        palette.setColor(QPalette::WindowText, trigger ? Theme::successText(false) : Theme::textSecondary(false));
        m_verdict->setPalette(palette);
        m_prediction->setText(detectiontest::predictionLine(*m_result, language));
        m_preparation->setText(detectiontest::preparationLine(*m_result, language));
        m_reason->setText(detectiontest::reason(m_result->decision, language));
    }
    // The error line is shown independently of the result, so after a failure it is the only
    // outcome line visible.
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_note->setText(pair("Local test only; no paid API call. Timing excludes audio, transcription, waiting and answer "
                         "generation.",
                         "仅测试本地判断，不调用付费 API。耗时不含收音、转写、静音等待与回答生成。"));
}

} // namespace cw
