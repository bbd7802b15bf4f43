/*
 * Builds one answer card: a question block with origin icon, origin text and time, then an answer
 * block with status, spinner, copy button, waiting text, Markdown sections, warning, error and a
 * collapsible source list. Every store signal triggers refresh(), which asks AnswerMessageRules
 * for the content and updates the existing widgets. Section rows and source labels are reused by
 * position and only added or removed at the end. Rows are added or swapped through BlockReplacer,
 * and collapsible parts come from makeDisclosure.
 */
#include "overlay/AnswerMessageView.h"

#include "core/L10n.h"
#include "overlay/OverlayTextMenu.h"
#include "stores/SuggestionStore.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/BlockReplacer.h"
#include "ui/CardFrame.h"
#include "ui/Fonts.h"
#include "ui/HeightOnlyLabel.h"
#include "ui/Icons.h"
#include "ui/MarkdownView.h"
#include "ui/Theme.h"
#include "ui/WorkIndicator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace cw {

namespace {

QLabel* captionLabel(QWidget* parent, qreal size, const QColor& c, bool selectable = false)
{
    auto* label = new QLabel(parent);
    label->setFont(Fonts::ui(size));
    AppStyle::setTextColour(label, c);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A button title shown as written: "&" is not a mnemonic marker here.
QString buttonText(QString text)
{
    // Doubling "&" keeps it as a literal character: "Evidence & notes" is shown as written instead
    // of underlining "n".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

constexpr qreal caption2 = 11;
constexpr qreal caption = 12;

} // namespace

AnswerMessageView::AnswerMessageView(const QUuid& id, bool automatic, const QDateTime& createdAt,
                                     SuggestionStore* store, AppLanguage language, qreal fontSize, bool dark,
                                     QWidget* parent)
    : QFrame(parent)
    , m_id(id)
    , m_automatic(automatic)
    , m_createdAt(createdAt)
    , m_store(store)
    , m_language(language)
    , m_fontSize(fontSize)
    , m_dark(dark)
{
    setObjectName(AnswerMessageRules::cardName(id));
    // This is the starting accessible name; refresh() replaces it with the question once one
    // exists.
    AccessibleText::setName(this, AnswerMessageRules::originText(automatic, language));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Question block on a faint rounded fill.
    QColor fill = Theme::textPrimary(dark);
    fill.setAlphaF(0.055);
    auto* questionBlock = new CardFrame(fill, 9, this);
    questionBlock->setObjectName(QStringLiteral("answer-question"));
    auto* qLayout = new QVBoxLayout(questionBlock);
    qLayout->setContentsMargins(10, 10, 10, 10);
    qLayout->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* icon = new QLabel(questionBlock);
    icon->setPixmap(Icons::tinted(AnswerMessageRules::originSymbol(automatic), 11, Theme::textSecondary(dark)));
    header->addWidget(icon);
    m_origin = captionLabel(questionBlock, caption2, Theme::textSecondary(dark));
    m_origin->setWordWrap(false);
    header->addWidget(m_origin);
    header->addStretch(1);
    m_time = captionLabel(questionBlock, caption2, Theme::textSecondary(dark));
    m_time->setWordWrap(false);
    header->addWidget(m_time);
    qLayout->addLayout(header);
    m_question = captionLabel(questionBlock, fontSize, Theme::textPrimary(dark), true);
    m_question->setFont(Fonts::ui(fontSize, QFont::DemiBold));
    m_question->setObjectName(QStringLiteral("answer-question-text"));
    // The lambda reads m_language when the menu is used, so a later setLanguage is reflected
    // without attaching the menu again.
    OverlayTextMenu::attach(m_question, [this] { return m_language; });
    qLayout->addWidget(m_question);
    layout->addWidget(questionBlock);

    // Answer block.
    auto* answer = new QWidget(this);
    auto* aLayout = new QVBoxLayout(answer);
    aLayout->setContentsMargins(10, 0, 10, 0);
    aLayout->setSpacing(9);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_spinner = new WorkIndicator(answer, 5, Theme::accent());
    m_spinner->setObjectName(QStringLiteral("answer-spinner"));
    statusRow->addWidget(m_spinner);
    m_status = captionLabel(answer, caption2, Theme::textSecondary(dark));
    m_status->setObjectName(QStringLiteral("answer-status"));
    m_status->setWordWrap(false);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    m_copy = new QPushButton(answer);
    m_copy->setObjectName(QStringLiteral("answer-copy"));
    m_copy->setFont(Fonts::ui(caption2));
    AppStyle::setLink(m_copy, Theme::accentText(dark));
    connect(m_copy, &QPushButton::clicked, this, &AnswerMessageView::copyAnswer);
    statusRow->addWidget(m_copy);
    aLayout->addLayout(statusRow);

    m_waiting = captionLabel(answer, caption, Theme::textSecondary(dark));
    m_waiting->setObjectName(QStringLiteral("answer-waiting"));
    aLayout->addWidget(m_waiting);
    m_sectionsLayout = new QVBoxLayout;
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(9);
    aLayout->addLayout(m_sectionsLayout);
    m_warning = captionLabel(answer, caption, Theme::warningText(dark));
    m_warning->setObjectName(QStringLiteral("answer-warning"));
    aLayout->addWidget(m_warning);
    m_error = captionLabel(answer, caption, Theme::failureText(dark), true);
    m_error->setObjectName(QStringLiteral("answer-error"));
    OverlayTextMenu::attach(m_error, [this] { return m_language; });
    aLayout->addWidget(m_error);
    // One row per cited source, 10 px apart.
    m_sourcesList = new QWidget(answer);
    m_sourcesList->setObjectName(QStringLiteral("answer-sources-list"));
    m_sourceRows = new QVBoxLayout(m_sourcesList);
    m_sourceRows->setContentsMargins(0, 0, 0, 0);
    m_sourceRows->setSpacing(10);
    // makeDisclosure moves m_sourcesList into the new box, so it is the box that goes into the
    // layout.
    m_sources = makeDisclosure(m_sourcesList, QStringLiteral("answer-sources"));
    aLayout->addWidget(m_sources.box);
    layout->addWidget(answer);

    // Without a store no signal is connected, and refresh fills in only origin and time.
    if (m_store) {
        for (auto signal : {&SuggestionStore::stateChanged, &SuggestionStore::textChanged,
                            &SuggestionStore::questionChanged, &SuggestionStore::isLoadingChanged,
                            &SuggestionStore::errorChanged, &SuggestionStore::warningChanged,
                            &SuggestionStore::sourcesChanged, &SuggestionStore::traceChanged})
            connect(m_store, signal, this, &AnswerMessageView::refresh);
    }
    refresh();
}

AnswerMessageView::Disclosure AnswerMessageView::makeDisclosure(QWidget* body, const QString& name)
{
    Disclosure d;
    // The box is created under body's current parent, so body must already have a parent widget
    // when this is called.
    d.box = new QWidget(body->parentWidget());
    d.box->setObjectName(name);
    auto* layout = new QVBoxLayout(d.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    d.toggle = new QToolButton(d.box);
    d.toggle->setObjectName(name + QStringLiteral("-toggle"));
    d.toggle->setCheckable(true);
    d.toggle->setChecked(false);
    d.toggle->setAutoRaise(true);
    d.toggle->setArrowType(Qt::RightArrow);
    d.toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    d.toggle->setFont(Fonts::ui(caption));
    AppStyle::setLink(d.toggle, Theme::textSecondary(m_dark));
    layout->addWidget(d.toggle);
    // Body is reparented into the box under the toggle, and starts hidden because the toggle
    // starts unchecked.
    body->setParent(d.box);
    layout->addWidget(body);
    body->setVisible(false);
    QToolButton* toggle = d.toggle;
    // Body is the connection's context, so the connection ends when body is destroyed.
    connect(toggle, &QToolButton::toggled, body, [toggle, body](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body->setVisible(open);
    });
    return d;
}

// Surplus rows are removed from the end first, each passed to BlockReplacer with no replacement.
void AnswerMessageView::buildSections(const QList<AnswerMessageRules::Section>& sections)
{
    // Rows are keyed by position: a streaming answer keeps its rows (and their open or
    // closed state) and only the changed text is set again.
    while (m_sections.size() > sections.size())
        BlockReplacer::replace(m_sections.takeLast().row, nullptr);
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const auto& section = sections.at(i);
        // A plain row and an evidence row have different widget structures, so a change of kind at
        // the same index needs a new row.
        const bool otherKind = i < m_sections.size() && m_sections.at(i).evidence != section.evidence;
        // A new row is built either when the index is past the end of the existing rows or when
        // the kind has changed.
        if (i == m_sections.size() || otherKind) {
            SectionRow row;
            row.evidence = section.evidence;
            // Measured only for its height at the card's width, once per text: it grows with
            // every delta of a streaming answer.
            row.text = new HeightOnlyLabel<MarkdownView>(this);
            row.text->setObjectName(QStringLiteral("answer-section-%1").arg(i));
            row.text->setFont(Fonts::ui(m_fontSize));
            AppStyle::setTextColour(row.text, Theme::textPrimary(m_dark));
            row.text->setLinkColour(Theme::accentText(m_dark)); // not the default blue
            OverlayTextMenu::attach(row.text, [this] { return m_language; });
            if (section.evidence) {
                const Disclosure d = makeDisclosure(row.text, QStringLiteral("answer-evidence-%1").arg(i));
                row.row = d.box;
                row.toggle = d.toggle;
            } else {
                row.row = row.text;
            }
            // A section that arrives with the answer is reached where it is drawn, not after
            // the panel.
            if (otherKind) {
                // std::exchange puts the new row in the slot and hands back the old one, whose
                // widget BlockReplacer swaps for the new one.
                BlockReplacer::replace(std::exchange(m_sections[i], row).row, row.row);
            } else {
                m_sectionsLayout->addWidget(row.row);
                m_sections.append(row);
                // A row appended at the end has nothing to replace, so it is passed in with
                // nullptr.
                BlockReplacer::replace(nullptr, row.row);
            }
        }
        SectionRow& row = m_sections[i];
        // The Markdown is set on every refresh, for unchanged sections as well as new ones.
        row.text->setMarkdown(section.content);
        // The toggle's text is set on every refresh, so a language change reaches existing
        // evidence rows.
        if (row.toggle)
            row.toggle->setText(buttonText(L10n::text(QStringLiteral("Evidence & notes"), m_language)));
    }
}

void AnswerMessageView::refresh()
{
    // m_redraws counts each call, including calls on a card that has no store.
    ++m_redraws;
    m_origin->setText(AnswerMessageRules::originText(m_automatic, m_language));
    m_time->setText(AnswerMessageRules::timeText(m_createdAt, m_language));
    if (!m_store) {
        return;
    }
    const AnswerMessageRules::Content content = AnswerMessageRules::content(*m_store, m_language);
    m_question->setText(m_store->question());
    // Each card is read by its own question, as shown; where it has none, by where it came from.
    const QString name = m_store->question().trimmed().isEmpty() ? m_origin->text() : m_question->text();
    // The name is set only when it differs, so a refresh that changes nothing leaves it as it is.
    if (accessibleName() != name)
        AccessibleText::setName(this, name);
    if (accessibleDescription() != m_origin->text())
        AccessibleText::setDescription(this, m_origin->text());
    m_spinner->setVisible(content.spinner);
    m_status->setText(content.status);
    m_copy->setText(buttonText(L10n::text(QStringLiteral("Copy"), m_language)));
    m_copy->setVisible(content.copy);
    m_waiting->setVisible(content.waiting.has_value());
    // The text is cleared when there is no waiting message, so a hidden label keeps no old
    // content.
    m_waiting->setText(content.waiting.value_or(QString()));
    buildSections(content.sections);
    m_warning->setVisible(content.warning.has_value());
    m_warning->setText(content.warning.value_or(QString()));
    m_error->setVisible(content.error.has_value());
    m_error->setText(content.error.value_or(QString()));
    m_sources.box->setVisible(!content.sources.isEmpty());
    m_sources.toggle->setText(buttonText(L10n::text(QStringLiteral("Sources"), m_language)));
    // Source labels are reused by position; only the ones past the new count are deleted.
    while (m_sourceLabels.size() > content.sources.size())
        delete m_sourceLabels.takeLast();
    for (qsizetype i = 0; i < content.sources.size(); ++i) {
        // A new label is created only when the index reaches the current count, so labels grow one
        // at a time.
        if (i == m_sourceLabels.size()) {
            QLabel* row = captionLabel(m_sourcesList, caption, Theme::textPrimary(m_dark), true);
            row->setFont(Fonts::ui(caption, QFont::Bold));
            row->setObjectName(QStringLiteral("answer-source-%1").arg(i));
            OverlayTextMenu::attach(row, [this] { return m_language; });
            m_sourceRows->addWidget(row);
            m_sourceLabels.append(row);
        }
        m_sourceLabels.at(i)->setText(content.sources.at(i));
    }
}

void AnswerMessageView::setLanguage(AppLanguage language)
{
    m_language = language;
    // refresh() sets every text again in the new language, including toggle and button titles.
    refresh();
}

void AnswerMessageView::setFontSize(qreal fontSize)
{
    m_fontSize = fontSize;
    m_question->setFont(Fonts::ui(fontSize, QFont::DemiBold));
    // Only the question and section texts follow the font size; captions and source rows keep
    // their fixed sizes.
    for (const SectionRow& row : m_sections)
        row.text->setFont(Fonts::ui(fontSize));
}

void AnswerMessageView::copyAnswer()
{
    // Copying is skipped when there is no store or no text, so the clipboard keeps what it holds.
    if (!m_store || m_store->text().isEmpty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is cleared before the new text is set.
    clipboard->clear();
    clipboard->setText(m_store->text());
}

} // namespace cw
