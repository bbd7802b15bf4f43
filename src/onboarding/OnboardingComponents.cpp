/*
 * Builds the small reusable widgets of the onboarding steps, each assembled entirely in its
 * constructor from labels and layouts. Static helpers choose each text, so callers can get the
 * same wording the widget shows. The detail panel holds the keyboard while it shows: Tab cycles
 * only through its own drawn, visible and enabled controls, and Escape or Done both run the close
 * callback the caller gave. The capability badge paints its symbol itself, into the left padding
 * its style sheet leaves free.
 */
#include "OnboardingComponents.h"
#include "core/ByteCountText.h"

#include "OnboardingText.h"
#include "OnboardingLabel.h"

#include "core/ServiceGuide.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/TabOrder.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cw {
namespace {

// Texts are written as English and Chinese side by side.
const auto t = &onboardingText;

// The style sheet's color is the foreground the plain line is drawn in; HexArgb keeps the
// separator colour's alpha.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1").arg(Theme::separator(false).name(QColor::HexArgb)));
    return line;
}

} // namespace

// Text and symbol are tinted green for a good status and secondary grey otherwise, over an 8%
// translucent fill of the same colour.
OnboardingCapabilityBadge::OnboardingCapabilityBadge(OnboardingCapabilityStatus status, AppLanguage language, QWidget* parent)
    : QLabel(parent), m_status(status)
{
    const QColor color = OnboardingCapability::isGood(status) ? Theme::successText(false) : Theme::textSecondary(false);
    QColor fill = color;
    fill.setAlphaF(0.08);
    const QString title = OnboardingCapability::title(status, language);
    // The symbol is rendered at the device pixel ratio and kept for paintEvent, because a QLabel
    // shows either its text or a pixmap, not both.
    m_symbol = Icons::tinted(OnboardingCapability::icon(status), 11, color, devicePixelRatioF());
    setText(title);
    // Plain text, so a title is never read as rich text.
    setTextFormat(Qt::PlainText);
    setFont(Fonts::ui(11, QFont::Medium));
    // The left padding makes room for the painted symbol: 7 px margin + 11 px icon + 4 px gap = 22
    // px, or just 7 px when no symbol was found.
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 4px 7px 4px %3px; }")
                      .arg(color.name(), fill.name(QColor::HexArgb))
                      .arg(m_symbol.isNull() ? 7 : 7 + 11 + 4));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(OnboardingCapability::helpText(status, language));
    AccessibleText::setName(this, title);
    // The status is also exposed as an integer dynamic property, readable through
    // QObject::property.
    setProperty("status", int(status));
}

// The label first draws its capsule and text; the symbol then goes on top, 7 px from the left and
// centred vertically: in a 22 px high badge its top is at (22 - 11) / 2 = 5.5.
void OnboardingCapabilityBadge::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (m_symbol.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(QPointF(7, (height() - 11) / 2.0), m_symbol);
}

// A head row of a 14 px icon and a demibold title that takes the remaining width, over a secondary
// body label; the object names let each part be found with findChild.
QWidget* onboardingNote(const QString& icon, const QString& title, const QString& detail, QWidget* parent)
{
    auto* note = new QWidget(parent);
    auto* column = new QVBoxLayout(note);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* symbol = new QLabel(note);
    symbol->setPixmap(Icons::tinted(icon, 14, Theme::textPrimary(false)));
    head->addWidget(symbol);
    auto* heading = onboardingLabel(title, Fonts::ui(13, QFont::DemiBold), Theme::textPrimary(false), note);
    heading->setObjectName(QStringLiteral("onboarding-note-title"));
    head->addWidget(heading, 1);
    column->addLayout(head);
    auto* body = onboardingLabel(detail, Fonts::ui(12), Theme::textSecondary(false), note);
    body->setObjectName(QStringLiteral("onboarding-note-detail"));
    column->addWidget(body);
    return note;
}

// MARK: advanced panel

QString OnboardingAdvancedPanel::footnote(bool savesImmediately, AppLanguage language)
{
    // The footnote says whether the panel's edits take effect at once or need saving first.
    return savesImmediately ? t("Changes save immediately", "更改即时保存", language)
                            : t("Save edits before closing", "编辑后请先保存连接", language);
}

// Lays the panel out top to bottom: icon and title, a rule, the caller's body in a fixed-height
// scroll area, a rule, then the footnote and Done. The close callback is stored for Done and
// Escape; when it is empty both do nothing.
OnboardingAdvancedPanel::OnboardingAdvancedPanel(const QString& title, const QString& icon, AppLanguage language,
                                                 bool savesImmediately, std::function<void()> close, QWidget* parent)
    : CardFrame(QColor(0xf6, 0xf6, 0xf8), Theme::Radius::card, parent), m_close(std::move(close))
{
    setObjectName(QStringLiteral("onboarding-advanced-panel"));
    // Announced as a dialog named by the panel's title.
    AccessibleControls::setDialog(this);
    AccessibleText::setName(this, title);
    setFixedWidth(OnboardingAdvancedPanel::panelWidth);
    setFont(Fonts::ui(13));
    setBorder(Theme::separator(false));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Icons::tinted(icon, 16, Theme::textPrimary(false)));
    head->addWidget(symbol);
    auto* heading = onboardingLabel(title, Fonts::ui(16, QFont::DemiBold), Theme::textPrimary(false), this);
    heading->setObjectName(QStringLiteral("onboarding-panel-title"));
    head->addWidget(heading, 1);
    column->addLayout(head);
    column->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("onboarding-panel-scroll"));
    // The fixed 340 px height keeps every panel the same size; a longer body scrolls vertically,
    // and with horizontal scrolling off the body must fit the width.
    scroll->setFixedHeight(340);
    // Resizable, so the body widget follows the viewport's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bodyWidget = new QWidget(scroll);
    m_bodyWidget->setObjectName(QStringLiteral("onboarding-panel-body"));
    m_body = new QVBoxLayout(m_bodyWidget);
    m_body->setContentsMargins(2, 2, 2, 2);
    m_body->setSpacing(16);
    // Top alignment keeps a short body at the top instead of spread over the 340 px.
    m_body->setAlignment(Qt::AlignTop);
    scroll->setWidget(m_bodyWidget);
    // The viewport paints no background of its own, so the panel's fill shows behind the body.
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll);
    column->addWidget(divider(this));

    auto* foot = new QHBoxLayout;
    auto* note = onboardingLabel(footnote(savesImmediately, language), Fonts::ui(11), Theme::textSecondary(false), this);
    note->setObjectName(QStringLiteral("onboarding-panel-footnote"));
    // The footnote stays on one line beside the stretch that pushes Done to the right.
    note->setWordWrap(false);
    foot->addWidget(note);
    foot->addStretch(1);
    auto* done = new QPushButton(t("Done", "完成", language), this);
    done->setObjectName(QStringLiteral("onboarding-panel-done"));
    // Return from a control inside that has no use for it is Done's: the window presses the
    // default button nearest the focus. Not a shortcut: that would take Return from the
    // panel's fields, pickers and buttons too.
    done->setDefault(true);
    // The panel is the connection's context, so the lambda capturing this stops running once the
    // panel is destroyed.
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    foot->addWidget(done);
    column->addLayout(foot);
}

// Takes TabOrder's stops in drawn order and drops the panel itself and any hidden or disabled
// control. The list is rebuilt on every call, so it follows controls shown, hidden or disabled
// after construction.
QList<QWidget*> OnboardingAdvancedPanel::tabStops()
{
    QList<QWidget*> out;
    for (QWidget* stop : TabOrder::drawnStops(this))
        if (stop != this && stop->isVisible() && stop->isEnabled())
            out.append(stop);
    return out;
}

bool OnboardingAdvancedPanel::focusNextPrevChild(bool next)
{
    // Round its own controls: Qt's chain would go on to the step it covers.
    const QList<QWidget*> stops = tabStops();
    // With no usable stop, the ordinary focus chain decides.
    if (stops.isEmpty())
        return CardFrame::focusNextPrevChild(next);
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    // Wraps around in both directions: with three stops and the focus on index 2, Tab gives (2 +
    // 1) % 3 = 0; Backtab from index 0 gives (0 + 3 - 1) % 3 = 2. Adding count - 1 instead of
    // subtracting 1 keeps the index from going negative. Focus outside the list starts at the
    // first stop for Tab and the last for Backtab.
    QWidget* target = at < 0 ? (next ? stops.first() : stops.last()) : stops.at((at + (next ? 1 : count - 1)) % count);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Returning true tells Qt the focus has been moved here, so nothing further handles the key.
    return true;
}

void OnboardingAdvancedPanel::keyPressEvent(QKeyEvent* event)
{
    // Escape left unused by the control inside (an open list closes first) closes the panel.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (m_close)
            m_close();
        // The key is consumed and not passed to the base class.
        return;
    }
    CardFrame::keyPressEvent(event);
}

// MARK: download summary

QString OnboardingDownloadSummary::emptyText(bool needsRuviLoad, AppLanguage language)
{
    // The wording differs only by needsRuviLoad; it is used when the setup lists no resources.
    return needsRuviLoad ? t("No download needed · verify Ruvi next", "无需下载 · 继续后验证 Ruvi", language)
                         : t("No downloads needed for this setup", "当前配置无需下载资源", language);
}

QString OnboardingDownloadSummary::statusWord(OnboardingCapabilityStatus status, AppLanguage language)
{
    using S = OnboardingCapabilityStatus;
    // Only the three in-progress statuses, downloading, queued and verifying, get a word, the
    // capability's own title; every other status gets an empty string, and the row then adds no
    // label.
    return status == S::downloading || status == S::queued || status == S::verifying ? OnboardingCapability::title(status, language)
                                                                                      : QString();
}

QString OnboardingDownloadSummary::sizeText(const OnboardingSetupSnapshot::Resource& resource, AppLanguage language)
{
    // When bytes holds no value, the row says the size is unknown instead of showing a number.
    if (!resource.bytes)
        return t("Size unknown", "大小未知", language);
    return byteCountText(*resource.bytes);
}

QString OnboardingDownloadSummary::sizeTooltip(const OnboardingSetupSnapshot::Resource& resource, AppLanguage language)
{
    if (!resource.bytes)
        return t("The complete resource size is not available.", "目前无法获取完整资源大小。", language);
    // The tooltip gives the exact count in bytes, while sizeText formats the same value through
    // byteCountText.
    return t("Full resource size: ", "完整资源大小：", language) + QString::number(*resource.bytes)
         + t(" bytes (pinned manifest)", " 字节（固定版本清单）", language);
}

QString OnboardingDownloadSummary::backgroundText(const QStringList& names, AppLanguage language)
{
    // An empty list yields an empty string, and the constructor then adds no background line.
    if (names.isEmpty())
        return {};
    // The ideographic comma in every language: the names are product names either way.
    return t("Also preparing in the background: ", "另有后台任务：", language) + names.join(QString::fromUtf8("、"));
}

// Two forms: with no resources, a single icon row with emptyText; otherwise a heading and one row
// per resource with its name, a status word only while it is in progress, a stretch, and the size
// at the right. A background line follows only when backgroundOnly has names.
OnboardingDownloadSummary::OnboardingDownloadSummary(const OnboardingSetupSnapshot& setup, AppLanguage language, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboarding-download-summary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, 0, 3, 0);
    column->setSpacing(5);
    column->setAlignment(Qt::AlignTop);
    if (setup.resources.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* symbol = new QLabel(this);
        symbol->setPixmap(Icons::tinted(QStringLiteral("arrow.down.circle"), 12, Theme::textPrimary(false)));
        row->addWidget(symbol);
        auto* text = onboardingLabel(emptyText(setup.needsRuviLoad, language), Fonts::ui(12, QFont::Medium), Theme::textPrimary(false), this);
        text->setObjectName(QStringLiteral("onboarding-download-empty"));
        row->addWidget(text, 1);
        column->addLayout(row);
    } else {
        column->addWidget(onboardingLabel(t("Resources for this setup", "当前配置所需资源", language), Fonts::ui(12, QFont::Medium),
                                          Theme::textPrimary(false), this));
        for (const auto& resource : setup.resources) {
            auto* rowWidget = new QWidget(this);
            rowWidget->setObjectName(QStringLiteral("onboarding-download-row"));
            // Each row carries its resource name as a dynamic property and the exact byte count as
            // its tooltip.
            rowWidget->setProperty("resource", resource.name);
            rowWidget->setToolTip(sizeTooltip(resource, language));
            auto* row = new QHBoxLayout(rowWidget);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            auto* name = onboardingLabel(resource.name, Fonts::ui(11), Theme::textSecondary(false), rowWidget);
            name->setWordWrap(false);
            row->addWidget(name);
            const QString word = statusWord(resource.status, language);
            if (!word.isEmpty()) {
                auto* status = onboardingLabel(word, Fonts::ui(11), Theme::accentText(false), rowWidget);
                status->setObjectName(QStringLiteral("onboarding-download-status-word"));
                status->setWordWrap(false);
                row->addWidget(status);
            }
            row->addStretch(1);
            QFont digits = Fonts::ui(11);
            // A monospace hint, so the sizes' figures line up from row to row.
            digits.setStyleHint(QFont::Monospace);
            auto* size = onboardingLabel(sizeText(resource, language), digits, Theme::textSecondary(false), rowWidget);
            size->setObjectName(QStringLiteral("onboarding-download-size"));
            size->setWordWrap(false);
            row->addWidget(size);
            column->addWidget(rowWidget);
        }
    }
    if (!setup.backgroundOnly.isEmpty()) {
        auto* background = onboardingLabel(backgroundText(setup.backgroundOnly, language), Fonts::ui(11), Theme::textSecondary(false), this);
        background->setObjectName(QStringLiteral("onboarding-download-background"));
        column->addWidget(background);
    }
}

} // namespace cw
