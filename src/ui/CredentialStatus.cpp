/*
 * Builds the widgets that report a stored API key's state without ever showing the key.
 * CredentialStatus lays out an icon, a bold title, a fixed mask, a caption and a spinner. Its
 * refresh() recomputes all of them from the CredentialHost whenever the host emits changed, with
 * title(), iconSymbol() and iconGreen() reading the key chosen by m_analysis.
 * CredentialCheckResultView shows the outcome of a key check with a Done button that calls the
 * supplied dismiss function. BusyIndicator animates twelve spokes from a timer that runs only
 * while it is shown.
 */
#include "ui/AccessibleText.h"
#include "ui/CredentialStatus.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "ui/CredentialHost.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/SymbolText.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QFontDatabase>
#include <QPushButton>
#include <QtMath>
#include <QVBoxLayout>

namespace cw {

namespace {

// Takes a copy of the label's own font and only adds bold, so the size and faces stay the label's.
QFont headlineFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

} // namespace

// Every widget is built before refresh() runs at the end, so the first state shows before the host
// ever emits changed.
CredentialStatus::CredentialStatus(CredentialHost& host, bool analysis, bool embedding, QWidget* parent)
    : QWidget(parent), m_host(host), m_analysis(analysis), m_embedding(embedding)
{
    setObjectName(QStringLiteral("credential-status"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("credential-status-icon"));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    m_title = new MeasuredLabel(this);
    m_title->setObjectName(QStringLiteral("credential-status-title"));
    m_title->setFont(headlineFont(m_title->font()));
    column->addWidget(m_title);
    // The dots are a fixed string, never derived from the key, so no length or content of the key
    // can leak through them.
    m_mask = new QLabel(QStringLiteral("••••••••"), this);
    m_mask->setObjectName(QStringLiteral("credential-status-mask"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_mask->setFont(mono);
    column->addWidget(m_mask);
    m_detail = captionLabel(this);
    m_detail->setObjectName(QStringLiteral("credential-status-detail"));
    column->addWidget(m_detail);
    row->addLayout(column, 1);
    m_spinner = new BusyIndicator(this);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // Ties the whole display to the host: any change to key, mock or verification state redraws
    // through refresh().
    connect(&host, &CredentialHost::changed, this, &CredentialStatus::refresh);
    refresh();
}

// The order of the checks decides the text: a mock host that also has a key reads "Mock
// credential", and a keyring read in progress reads "Checking keyring…" before any key state is
// consulted.
QString CredentialStatus::title() const
{
    const bool hasKey = m_host.hasKey(m_analysis);
    // The embedding variant reports only verification and key presence; mock and checking states
    // are not consulted here.
    if (m_embedding) {
        if (m_host.embeddingVerification().isReady())
            return QStringLiteral("Verified · ready");
        if (hasKey)
            return QStringLiteral("API key saved · verification required");
        return QStringLiteral("API key not configured");
    }
    if (m_host.isMock())
        return QStringLiteral("Mock credential");
    if (m_host.isCheckingKey(m_analysis))
        return QStringLiteral("Checking keyring…");
    if (hasKey)
        return QStringLiteral("API key configured");
    // Reached only without a usable key, so a key that needs authorization is distinguished from
    // no key at all.
    if (m_host.keyNeedsAuthorization(m_analysis))
        return QStringLiteral("API key saved · authorization needed");
    return QStringLiteral("API key not configured");
}

QString CredentialStatus::iconSymbol() const
{
    return m_host.hasKey(m_analysis) ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("key.horizontal");
}

bool CredentialStatus::iconGreen() const
{
    if (m_embedding)
        return m_host.embeddingVerification().isReady();
    return m_host.hasKey(m_analysis);
}

void CredentialStatus::refresh()
{
    const AppLanguage language = m_host.settings().language;
    // The tint and the "green" property below come from the same iconGreen() result, so colour and
    // property stay in step.
    const QColor color = iconGreen() ? Theme::success() : Theme::textSecondary(false);
    m_icon->setPixmap(Icons::tinted(iconSymbol(), 22, color, devicePixelRatioF()));
    m_icon->setProperty("green", iconGreen());
    m_title->setText(L10n::text(title(), language));
    // A mock credential shows no mask and falls to the host's own status text instead.
    const bool masked = m_host.hasKey(m_analysis) && !m_host.isMock();
    m_mask->setVisible(masked);
    AccessibleText::setName(m_mask, L10n::text(QStringLiteral("Key hidden"), language));
    if (masked) {
        // In the embedding variant a stored key is still pending until verification reports ready.
        const bool pending = m_embedding && !m_host.embeddingVerification().isReady();
        m_detail->setText(L10n::text(pending ? QStringLiteral("Key saved. Service verification is still required.")
                                             : QStringLiteral("Credential ready. Its contents are never displayed here."),
                                     language));
        // Fixed reassurance text is not selectable; the host's status text below can be selected,
        // so it can be copied.
        m_detail->setTextInteractionFlags(Qt::NoTextInteraction);
    } else {
        m_detail->setText(L10n::text(m_host.keyStatus(m_analysis), language));
        m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // The spinner's show and hide events start and stop its timer, so it animates only while a
    // check runs.
    m_spinner->setVisible(m_host.isCheckingKey(m_analysis));
}

// Fixed at 290 pixels wide, with word wrap on title and message, so longer text grows the popover
// downward rather than wider.
CredentialCheckResultView::CredentialCheckResultView(CredentialCheckFeedback feedback, AppLanguage language,
                                                     std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), m_language(language)
{
    setObjectName(QStringLiteral("credential-check-popover"));
    setFixedWidth(290);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    m_spinner = new BusyIndicator(this);
    m_icon = new QLabel(this);
    m_title = new MeasuredLabel(this);
    m_title->setObjectName(QStringLiteral("credential-check-title"));
    m_title->setFont(headlineFont(m_title->font()));
    m_title->setWordWrap(true);
    heading->addWidget(m_spinner);
    heading->addWidget(m_icon);
    heading->addWidget(m_title, 1);
    column->addLayout(heading);
    m_message = new MeasuredLabel(this);
    m_message->setObjectName(QStringLiteral("credential-check-message"));
    m_message->setWordWrap(true);
    QFont font = m_message->font();
    font.setPixelSize(12);
    m_message->setFont(font);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, Theme::textSecondary(false));
    m_message->setPalette(palette);
    column->addWidget(m_message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* done = new QPushButton(ServiceGuide::text(QStringLiteral("Done"), QStringLiteral("知道了"), language), this);
    done->setObjectName(QStringLiteral("credential-check-done"));
    // dismiss is moved into the lambda, and an empty function makes the Done button do nothing.
    connect(done, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss)
            dismiss();
    });
    buttons->addWidget(done);
    column->addLayout(buttons);
    // Called last, once spinner, icon, title and message all exist, since setFeedback touches each
    // of them.
    setFeedback(feedback);
}

void CredentialCheckResultView::setFeedback(CredentialCheckFeedback feedback)
{
    // While checking, only the spinner shows; otherwise the icon replaces it.
    const bool checking = feedback == CredentialCheckFeedback::checking;
    m_spinner->setVisible(checking);
    m_icon->setVisible(!checking);
    if (!checking) {
        // Only a found key is tinted with the success colour; every other outcome uses the accent
        // colour.
        const QColor color = feedback == CredentialCheckFeedback::found ? Theme::success() : Theme::accent();
        m_icon->setPixmap(Icons::tinted(symbol(feedback), 16, color, devicePixelRatioF()));
    }
    m_title->setText(title(feedback, m_language));
    m_message->setText(message(feedback, m_language));
}

// The widget is fixed square at size, 14 pixels by default, matching sizeHint().
BusyIndicator::BusyIndicator(QWidget* parent, int size) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setObjectName(QStringLiteral("busy-indicator"));
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The guard keeps a repeated show event from starting a second timer.
    if (!m_timer)
        m_timer = startTimer(80);
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_timer)
        killTimer(m_timer);
    // Reset to zero so the next show starts a fresh timer.
    m_timer = 0;
}

void BusyIndicator::timerEvent(QTimerEvent*)
{
    // Each 80 ms tick moves 30 degrees, so a full turn takes 12 ticks, about 0.96 s.
    m_angle = (m_angle + 30) % 360;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // For size 14 the spokes run from radius 2.7 to 6, drawn with a pen of max(1.5, 14/9 ≈ 1.56).
    const qreal outer = m_size / 2.0 - 1;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < 12; ++i) {
        QColor color = Theme::textSecondary(false);
        // Each of the twelve spokes gets an alpha between 0.15 and about 0.93 by its index, and
        // m_angle rotates the pattern.
        color.setAlphaF(0.15 + 0.85 * ((12 - i) % 12) / 12.0);
        QPen pen(color, std::max(1.5, m_size / 9.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const qreal angle = qDegreesToRadians(double(m_angle - i * 30));
        painter.drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         centre + QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
}

} // namespace cw
