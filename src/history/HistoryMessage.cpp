#include "history/HistoryMessage.h"

#include "core/SuggestionParser.h"
#include "ui/Fonts.h"
#include "ui/HeightOnlyLabel.h"
#include "ui/Icons.h"
#include "ui/MarkdownView.h"
#include "ui/PlainText.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {

namespace {

QColor tintColor(HistoryTimelineRules::Tint tint)
{
    switch (tint) {
    case HistoryTimelineRules::Tint::green: return Theme::successText(false);
    case HistoryTimelineRules::Tint::blue: return Theme::accentText(false);
    case HistoryTimelineRules::Tint::secondary: break;
    }
    return Theme::textSecondary(false);
}


bool isEvidence(const QString& title)
{
    const QString lower = title.toLower();
    for (const char* word : {"evidence", "notes"})
        if (lower.contains(QLatin1String(word)))
            return true;
    for (const QString& word : {QStringLiteral("证据"), QStringLiteral("备注"), QStringLiteral("说明")})
        if (lower.contains(word))
            return true;
    return false;
}

// A collapsed disclosure: a chevron button that shows or hides its content.
QWidget* disclosure(const QString& title, QWidget* content, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* toggle = new QToolButton(box);
    toggle->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    toggle->setFont(Fonts::ui(11));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setIcon(Icons::icon(QStringLiteral("chevron.right")));
    content->setParent(box);
    content->setVisible(false);
    QObject::connect(toggle, &QToolButton::toggled, box, [toggle, content](bool open) {
        content->setVisible(open);
        toggle->setIcon(Icons::icon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    });
    layout->addWidget(toggle);
    layout->addWidget(content);
    return box;
}

// Drawn once: every item of a long session has one.
const QIcon& copyIcon()
{
    static const QIcon* icon = new QIcon(Icons::tinted(QStringLiteral("doc.on.doc"), 14, Theme::textSecondary(false), 2));
    return *icon;
}

MarkdownView* markdown(const QString& text, QWidget* parent)
{
    auto* view = new HeightOnlyLabel<MarkdownView, false>(text, parent);
    view->setFont(Fonts::ui(13));
    return view;
}

} // namespace

HistoryMessage::HistoryMessage(SessionEvent event, const HistoryTimelineRules& rules, QWidget* parent)
    : QFrame(parent)
    , m_event(std::move(event))
    , m_english(rules.rules().english())
{
    setObjectName(m_event.id);
    const QColor color = tintColor(HistoryTimelineRules::tint(m_event.kind));
    auto* layout = new QVBoxLayout(this);
    const int inset = HistoryTimelineRules::framed(m_event.kind) ? 12 : 0;
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* dot = new QLabel(this);
    QPixmap circle(5, 5);
    circle.fill(Qt::transparent);
    {
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(0, 0, 5, 5));
    }
    dot->setPixmap(circle);
    header->addWidget(dot);
    auto* role = plainLabel(rules.role(m_event), Fonts::ui(11, QFont::Medium), color, this);
    role->setWordWrap(false);
    header->addWidget(role);
    auto* time = plainLabel(rules.time(m_event), Fonts::ui(11), Theme::textSecondary(false), this);
    time->setWordWrap(false);
    header->addWidget(time);
    header->addStretch(1);
    auto* copyButton = new QToolButton(this);
    copyButton->setObjectName(QStringLiteral("history-copy-message"));
    copyButton->setAutoRaise(true);
    copyButton->setIcon(copyIcon());
    const QString copyText = rules.rules().text(QStringLiteral("Copy message"));
    m_copyLabel = copyText;
    copyButton->setToolTip(copyText);
    copyButton->setAccessibleName(copyText);
    connect(copyButton, &QToolButton::clicked, this, [this] { copy(); });
    header->addWidget(copyButton);
    layout->addLayout(header);

    if (m_event.kind == SessionEvent::Kind::answer) {
        buildAnswer(layout, rules);
    } else {
        QLabel* content = new HeightOnlyLabel<QLabel, false>(this);
        content->setText(m_event.content);
        content->setTextFormat(Qt::PlainText);
        content->setWordWrap(true);
        content->setFont(Fonts::ui(13, m_event.kind == SessionEvent::Kind::question ? QFont::Medium : QFont::Normal));
        QPalette palette = content->palette();
        palette.setColor(QPalette::WindowText, Theme::textPrimary(false));
        content->setPalette(palette);
        content->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(content);
    }
}

void HistoryMessage::buildAnswer(QVBoxLayout* layout, const HistoryTimelineRules& rules)
{
    for (const SuggestionSection& section : SuggestionParser::sections(m_event.content)) {
        if (isEvidence(section.title)) {
            layout->addWidget(disclosure(rules.rules().text(QStringLiteral("Evidence & notes")),
                                         markdown(section.content, nullptr), this));
            continue;
        }
        if (!section.title.isEmpty())
            layout->addWidget(plainLabel(section.title, Fonts::ui(12, QFont::DemiBold), Theme::textPrimary(false), this));
        layout->addWidget(markdown(section.content, this));
    }
    if (!m_event.answer)
        return;
    const SessionAnswer& answer = *m_event.answer;
    if (const auto status = rules.status(answer)) {
        auto* line = plainLabel(*status, Fonts::ui(11), Theme::textSecondary(false), this);
        line->setObjectName(QStringLiteral("history-answer-status"));
        layout->addWidget(line);
    }
    // Stored in English, as the overlay showed them: read in the interface language.
    if (answer.warning)
        layout->addWidget(plainLabel(rules.rules().text(*answer.warning), Fonts::ui(11), Theme::warningText(false), this));
    if (answer.error)
        layout->addWidget(plainLabel(rules.rules().text(*answer.error), Fonts::ui(11), Theme::failureText(false), this));
    if (!answer.sources.isEmpty()) {
        auto* list = new QWidget;
        auto* sources = new QVBoxLayout(list);
        sources->setContentsMargins(0, 8, 0, 0);
        sources->setSpacing(10);
        for (const SessionCitation& citation : answer.sources) {
            auto* name = plainLabel(citation.label(), Fonts::ui(11, QFont::DemiBold), Theme::textPrimary(false), list);
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            sources->addWidget(name);
            auto* excerpt = plainLabel(citation.excerpt, Fonts::ui(12), Theme::textSecondary(false), list);
            excerpt->setTextInteractionFlags(Qt::TextSelectableByMouse);
            sources->addWidget(excerpt);
        }
        auto* group = disclosure(rules.sourcesLabel(int(answer.sources.size())), list, this);
        group->setObjectName(QStringLiteral("history-sources"));
        layout->addWidget(group);
    }
}

void HistoryMessage::copy() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Written when asked for: a long session builds many items and copies few.
    clipboard->setText(m_event.exported(false, m_english));
}

void HistoryMessage::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!HistoryTimelineRules::framed(m_event.kind))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    if (m_event.kind == SessionEvent::Kind::question) {
        QColor fill = Theme::accent();
        fill.setAlphaF(0.045);
        painter.fillPath(shape, fill);
    } else {
        QColor fill = Theme::textPrimary(false);
        fill.setAlphaF(0.025);
        painter.fillPath(shape, fill);
        QColor border = Theme::textPrimary(false);
        border.setAlphaF(0.07);
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
    }
}

void HistoryMessage::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(m_copyLabel, [this] { copy(); });
    menu.exec(event->globalPos());
}

} // namespace cw
