/*
 * Turns a connection State into a verdict line: an icon, a tinted title and, in the full form, a
 * line of advice. The static helpers read only the State, so the widget and its callers agree on
 * wording, symbol and colour; setState stores a state and redraws every part from those helpers.
 */
#include "OnboardingConnectionFeedback.h"

#include "OnboardingLabel.h"

#include "core/ServiceGuide.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace cw {
namespace {

// Picks the English or Chinese text through ServiceGuide for the given language.
QString t(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

} // namespace

// Precedence runs testing, then failure, then verified, then saved; with none of them set, the key
// counts as not configured. Compact and mock only change the verified wording.
QString OnboardingConnectionFeedback::title(const State& s)
{
    const AppLanguage language = s.language;
    if (s.testing)
        return t("Testing connection…", "正在测试连接…", language);
    if (s.failure)
        return OnboardingConnectionFailures::title(*s.failure, language);
    if (s.verified) {
        if (s.compact)
            return s.mock ? t("Preview passed", "预览通过", language) : t("Connected", "连接成功", language);
        return s.mock ? t("Preview test passed · no API call", "预览测试通过 · 未调用 API", language)
                      : t("Connection verified · ready to continue", "连接测试成功 · 可以继续", language);
    }
    if (s.saved)
        return t("Key saved · connection not yet verified", "密钥已保存 · 连接待测试", language);
    return t("Not configured · you can set up later", "尚未配置 · 可以稍后设置", language);
}

// A failure gives the warning symbol, verified gives the check only while no test runs, and every
// other state, testing included, gives the info circle.
QString OnboardingConnectionFeedback::symbol(const State& s)
{
    if (s.failure)
        return QStringLiteral("exclamationmark.circle");
    if (s.verified && !s.testing)
        return QStringLiteral("checkmark.circle.fill");
    return QStringLiteral("info.circle");
}

QColor OnboardingConnectionFeedback::colour(const State& s)
{
    if (s.failure)
        return Theme::warning();
    if (s.verified && !s.testing)
        return Theme::success();
    return Theme::textSecondary(false);
}

// Advice appears only for a failure in the full form; the compact form keeps the line to its
// title.
QString OnboardingConnectionFeedback::advice(const State& s)
{
    if (!s.failure || s.compact)
        return {};
    return OnboardingConnectionFailures::detail(*s.failure, s.language);
}

OnboardingConnectionFeedback::OnboardingConnectionFeedback(const State& state, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboarding-connection-result"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    m_icon = new QLabel(this);
    row->addWidget(m_icon);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("onboarding-connection-title"));
    m_title->setFont(Fonts::ui(12, QFont::Medium));
    m_title->setWordWrap(true);
    row->addWidget(m_title, 1);
    column->addLayout(row);
    m_advice = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), this);
    m_advice->setObjectName(QStringLiteral("onboarding-connection-advice"));
    column->addWidget(m_advice);
    // Called last, after all three labels exist, because setState writes to each of them.
    setState(state);
}

void OnboardingConnectionFeedback::setState(const State& state)
{
    m_state = state;
    const QColor tint = colour(state);
    m_icon->setPixmap(Icons::tinted(symbol(state), 14, tint));
    m_title->setText(title(state));
    AppStyle::setTextColour(m_title, tint);
    // The widget's accessible name follows the title, so a screen reader reads the current
    // verdict.
    setAccessibleName(m_title->text());
    const QString adviceText = advice(state);
    m_advice->setText(adviceText);
    // Hidden when empty, so no blank line takes up space below the title.
    m_advice->setVisible(!adviceText.isEmpty());
}

} // namespace cw
