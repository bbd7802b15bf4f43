#include "overlay/OverlayTranscriptPane.h"

#include "coordinator/AppCoordinator.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "overlay/OverlayControls.h"
#include "overlay/OverlayLinks.h"
#include "overlay/TranscriptPaneRules.h"
#include "stores/TranscriptStore.h"
#include "support/DefaultsStore.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/MeasuredLabel.h"
#include "ui/RowColumn.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {

using namespace OverlayStyle;
using Language = TranscriptTranslationStore::Language;

namespace {

constexpr Language languages[] = {Language::simplified, Language::traditional, Language::english, Language::japanese,
                                  Language::korean,     Language::french,      Language::german,  Language::spanish};

QString pair(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

// The rows' labels take their colour from their palette, the pane's text colours named by a
// tone on each row. Nothing under the scroll area has a style sheet: a sheet there would give
// every label of every row a style of its own to work out and keep.
enum class Tone { primary, secondary, accent, success };

QColor toneColour(Tone tone, bool dark)
{
    switch (tone) {
    case Tone::primary: return Theme::textPrimary(dark);
    case Tone::secondary: return Theme::textSecondary(dark);
    case Tone::accent: return Theme::accentText(dark);
    case Tone::success: return Theme::successText(dark);
    }
    return Theme::textPrimary(dark);
}

void setTone(QLabel* label, Tone tone, bool dark)
{
    const QColor colour = toneColour(tone, dark);
    if (label->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = label->palette();
    // What a "color" rule would set, in every state.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, colour);
    label->setPalette(palette);
}

} // namespace

OverlayTranscriptPane::OverlayTranscriptPane(AppCoordinator& coordinator, OverlayLinks& links,
                                             DefaultsStore& preferences, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_transcript(coordinator.transcript()),
      m_translation(coordinator.translation()), m_links(links), m_preferences(preferences)
{
    m_collapsed = preferences.boolean(collapsedKey).value_or(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_collapse = symbolButton(this, QStringLiteral("transcript-collapse"));
    m_collapse->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_collapse->setFont(Fonts::ui(caption));
    connect(m_collapse, &QToolButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
    header->addWidget(m_collapse);
    header->addStretch(1);
    m_translate = symbolButton(this, QStringLiteral("transcript-translation"));
    m_translate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_translate->setFont(Fonts::ui(caption));
    connect(m_translate, &QToolButton::clicked, this, [this] { setShowTranslation(!m_showTranslation); });
    header->addWidget(m_translate);
    layout->addLayout(header);

    m_failure = label(this, footnote, Theme::warning(), true);
    m_failure->setObjectName(QStringLiteral("transcript-translation-failed"));
    layout->addWidget(m_failure);

    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("transcript-view"));
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(2);
    m_scroll = new QScrollArea(pane);
    m_scroll->setObjectName(QStringLiteral("transcript-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget(m_scroll);
    m_content->setObjectName(QStringLiteral("transcript-content"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(TranscriptPaneRules::rowSpacing);
    m_placeholder = label(m_content, 12, Theme::textSecondary(false), true);
    m_placeholder->setObjectName(QStringLiteral("transcript-placeholder"));
    column->addWidget(m_placeholder);
    m_lines = new RowColumn(TranscriptPaneRules::rowSpacing, m_content);
    m_lines->setObjectName(QStringLiteral("transcript-lines"));
    m_lines->hide();
    column->addWidget(m_lines);
    m_partialThem = makeRow(QStringLiteral("transcript-partial-them"), m_content);
    m_partialYou = makeRow(QStringLiteral("transcript-partial-you"), m_content);
    // They take the column's width whatever their text: the pane is measured at one width,
    // not at a new one for each word of a partial text.
    for (QWidget* partial : {m_partialThem.box, m_partialYou.box, static_cast<QWidget*>(m_placeholder)})
        partial->setSizePolicy(QSizePolicy::Ignored, partial->sizePolicy().verticalPolicy());
    column->addWidget(m_partialThem.box);
    column->addWidget(m_partialYou.box);
    column->addStretch(1);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // the scroll area fills it otherwise
    paneLayout->addWidget(m_scroll);
    m_followSwitch = new OverlaySwitch(footnote, pane);
    m_followSwitch->toggle()->setObjectName(QStringLiteral("transcript-follow"));
    connect(m_followSwitch, &OverlaySwitch::toggled, this, &OverlayTranscriptPane::setFollowTranscript);
    paneLayout->addWidget(m_followSwitch, 0, Qt::AlignRight);
    layout->addWidget(pane);
    // New text lands after the content's layout grew: the scroll follows the range.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { scrollToLatestIfFollowing(); });

    buildPopover();

    // A partial update, several a second, touches only the two partial rows.
    connect(&m_transcript, &TranscriptStore::linesChanged, this, &OverlayTranscriptPane::syncRows);
    connect(&m_transcript, &TranscriptStore::partialThemChanged, this, &OverlayTranscriptPane::syncPartials);
    connect(&m_transcript, &TranscriptStore::partialYouChanged, this, &OverlayTranscriptPane::syncPartials);
    connect(&m_translation, &TranscriptTranslationStore::valuesChanged, this, &OverlayTranscriptPane::syncRows);
    for (auto signal : {&TranscriptTranslationStore::enabledChanged, &TranscriptTranslationStore::busyChanged,
                        &TranscriptTranslationStore::failedChanged, &TranscriptTranslationStore::targetChanged})
        connect(&m_translation, signal, this, &OverlayTranscriptPane::refreshHeader);
    refresh();
    QTimer::singleShot(0, this, [this] { scrollToLatestIfFollowing(); });
}

OverlayTranscriptPane::Row OverlayTranscriptPane::makeRow(const QString& name, QWidget* parent)
{
    Row row;
    row.box = new QWidget(parent);
    row.box->setObjectName(name);
    auto* column = new QVBoxLayout(row.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    const auto line = [&](QWidget* parent, QLabel*& label, QLabel*& text) {
        auto* w = new QWidget(parent);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        label = new QLabel(w);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text = new MeasuredLabel(w);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        h->addWidget(label, 0, Qt::AlignTop);
        h->addWidget(text, 1);
        column->addWidget(w);
        return w;
    };
    line(row.box, row.label, row.text);
    row.text->setObjectName(name + QStringLiteral("-text"));
    row.translationRow = line(row.box, row.translationLabel, row.translation);
    row.translation->setObjectName(name + QStringLiteral("-translation"));
    row.box->hide();
    return row;
}

void OverlayTranscriptPane::styleRow(Row& row, bool partial)
{
    if (row.styledAs == m_styleGeneration && row.partial == partial)
        return;
    const AppSettings& s = m_shown;
    const bool dark = Theme::isDark(s.background, palette());
    const qreal t = TranscriptPaneRules::textSize(s.transcriptFontSize);
    const qreal l = TranscriptPaneRules::labelSize(s.transcriptFontSize);
    const int width = qRound(TranscriptPaneRules::speakerWidth(s.transcriptFontSize));
    if (row.styledAs != m_styleGeneration) {
        for (QLabel* label : {row.label, row.translationLabel}) {
            label->setFont(Fonts::ui(l, QFont::Bold));
            label->setFixedWidth(width);
        }
        row.text->setFont(Fonts::ui(t));
        row.translation->setFont(Fonts::ui(t));
        setTone(row.translation, Tone::accent, dark);
        setTone(row.translationLabel, Tone::accent, dark);
        row.translationLabel->setText(L10n::text(QStringLiteral("Tr."), s.language));
    }
    setTone(row.text, partial ? Tone::secondary : Tone::primary, dark);
    row.styledAs = m_styleGeneration;
    row.partial = partial;
}

void OverlayTranscriptPane::setRow(Row& row, const QString& text, Speaker speaker,
                                   const std::optional<QString>& translated, bool partial)
{
    styleRow(row, partial);
    const QString name = TranscriptPaneRules::speakerLabel(speaker, m_shown.language);
    if (row.label->text() != name)
        row.label->setText(name);
    setTone(row.label, speaker == Speaker::you ? Tone::accent : Tone::success,
            Theme::isDark(m_shown.background, palette()));
    const QString trimmed = text.trimmed();
    if (row.text->text() != trimmed)
        row.text->setText(trimmed);
    if (row.translationRow->isHidden() == translated.has_value())
        row.translationRow->setVisible(translated.has_value());
    if (translated && row.translation->text() != translated->trimmed())
        row.translation->setText(translated->trimmed());
}

void OverlayTranscriptPane::syncRows()
{
    syncLines();
    syncPartials();
}

void OverlayTranscriptPane::syncLines()
{
    const QList<TranscriptLine>& lines = m_transcript.lines();
    QList<QUuid> order;
    order.reserve(lines.size());
    for (const TranscriptLine& line : lines)
        order.append(line.id);
    // Rows of lines that left the visible window go; new lines get a row in place.
    if (order != m_order) {
        const QSet<QUuid> kept(order.cbegin(), order.cend());
        QList<QUuid> remaining;
        remaining.reserve(m_order.size());
        for (const QUuid& id : std::as_const(m_order)) {
            if (kept.contains(id)) {
                remaining.append(id);
            } else if (const auto it = m_lineRows.find(id); it != m_lineRows.end()) {
                m_lines->removeRow(it->box);
                m_lineRows.erase(it);
            }
        }
        if (!order.isEmpty())
            m_lines->show();
        // Usually lines only arrive at the end (or leave at the start): the rows kept are
        // already in place and only the new ones are inserted. Anything else is placed anew.
        const bool inPlace = std::equal(remaining.cbegin(), remaining.cend(), order.cbegin(),
                                        order.cbegin() + std::min(remaining.size(), order.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const TranscriptLine& line = lines.at(i);
            auto it = m_lineRows.find(line.id);
            if (it == m_lineRows.end()) {
                // Filled before it joins, so it is measured once, with its text.
                it = m_lineRows.insert(line.id, makeRow(QStringLiteral("transcript-line"), m_lines->rowParent()));
                fillLineRow(*it, line);
                m_lines->insertRow(i, it->box);
            } else if (!inPlace && m_lines->rowAt(i) != it->box) {
                m_lines->moveRow(it->box, i);
            }
        }
        if (m_order.size() != order.size())
            DebugLog::log(QStringLiteral("overlay.transcript_rows count=%1").arg(order.size()));
        m_order = order;
        // Hidden while empty, so it adds no spacing above the partial rows.
        if (order.isEmpty())
            m_lines->hide();
    }
    for (const TranscriptLine& line : lines)
        fillLineRow(m_lineRows[line.id], line);
    m_placeholder->setVisible(lines.isEmpty() && m_transcript.partialThem().isEmpty()
                              && m_transcript.partialYou().isEmpty());
    scrollToLatestIfFollowing();
}

void OverlayTranscriptPane::fillLineRow(Row& row, const TranscriptLine& line)
{
    std::optional<QString> translated = m_translation.text(line);
    // A line seen before with the same words, speaker and translation is left alone.
    if (row.filledAs == m_styleGeneration && row.content == line.content && row.speaker == line.speaker
        && row.translated == translated)
        return;
    setRow(row, line.content, line.speaker, translated, false);
    row.content = line.content;
    row.speaker = line.speaker;
    row.translated = std::move(translated);
    row.filledAs = m_styleGeneration;
}

void OverlayTranscriptPane::syncPartials()
{
    const QString& them = m_transcript.partialThem();
    const Speaker themSpeaker = TranscriptPaneRules::partialThemSpeaker(m_shown.mode);
    if (them.isEmpty()) {
        m_partialThem.box->hide();
    } else {
        setRow(m_partialThem, them, themSpeaker, m_translation.previewText(them, themSpeaker), true);
        if (m_partialThem.box->isHidden())
            m_partialThem.box->show();
    }
    const QString& you = m_transcript.partialYou();
    if (you.isEmpty()) {
        m_partialYou.box->hide();
    } else {
        setRow(m_partialYou, you, Speaker::you, m_translation.previewText(you, Speaker::you), true);
        if (m_partialYou.box->isHidden())
            m_partialYou.box->show();
    }
    const bool empty = m_order.isEmpty() && them.isEmpty() && you.isEmpty();
    if (m_placeholder->isHidden() == empty)
        m_placeholder->setVisible(empty);
    scrollToLatestIfFollowing();
}

void OverlayTranscriptPane::scrollToLatestIfFollowing()
{
    if (!TranscriptPaneRules::followsLatest(m_collapsed, m_follow))
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void OverlayTranscriptPane::setCollapsed(bool collapsed)
{
    if (m_collapsed != collapsed) {
        m_collapsed = collapsed;
        m_preferences.setBoolean(collapsedKey, collapsed);
    }
    refreshHeader();
    // A row of one line is as tall as its text label, which the font's height decides.
    const QFontMetrics metrics(Fonts::ui(TranscriptPaneRules::textSize(m_shown.transcriptFontSize)));
    m_scroll->setFixedHeight(qRound(TranscriptPaneRules::viewportHeight(m_collapsed, metrics.height())));
    m_followSwitch->setVisible(!m_collapsed);
    scrollToLatestIfFollowing();
}

void OverlayTranscriptPane::setFollowTranscript(bool follow)
{
    m_follow = follow;
    m_followSwitch->setCheckedQuietly(follow);
    scrollToLatestIfFollowing();
}

void OverlayTranscriptPane::setShowTranslation(bool show)
{
    m_showTranslation = show;
    if (show) {
        m_picker->setCurrentIndex(int(std::find(std::begin(languages), std::end(languages), m_target) - languages));
        refreshHeader();
        m_popover->adjustSize();
        const QPoint below = m_translate->mapToGlobal(QPoint(m_translate->width(), m_translate->height() + 4));
        m_popover->move(below - QPoint(m_popover->width(), 0));
        m_popover->show();
    } else if (m_popover->isVisible()) {
        m_popover->hide();
    }
}

void OverlayTranscriptPane::applyTranslation()
{
    m_target = languages[std::clamp(m_picker->currentIndex(), 0, int(std::size(languages)) - 1)];
    if (m_links.setTranscriptTranslation)
        m_links.setTranscriptTranslation(m_target);
    setShowTranslation(false);
}

void OverlayTranscriptPane::stopTranslation()
{
    m_translation.stop();
    setShowTranslation(false);
}

void OverlayTranscriptPane::buildPopover()
{
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("transcript-translation-popover"));
    m_popover->setFixedWidth(310);
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(m_popover);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_popoverTitle = new QLabel(m_popover);
    m_popoverTitle->setFont(Fonts::ui(13, QFont::DemiBold));
    column->addWidget(m_popoverTitle);
    auto* pickerRow = new QHBoxLayout;
    m_pickerLabel = new QLabel(m_popover);
    pickerRow->addWidget(m_pickerLabel);
    m_picker = new QComboBox(m_popover);
    m_picker->setObjectName(QStringLiteral("transcript-translation-target"));
    for (Language language : languages)
        m_picker->addItem(TranscriptPaneRules::languageName(language));
    pickerRow->addWidget(m_picker, 1);
    column->addLayout(pickerRow);
    m_explanation = new QLabel(m_popover);
    m_explanation->setWordWrap(true);
    m_explanation->setFont(Fonts::ui(caption));
    column->addWidget(m_explanation);
    m_apply = new QPushButton(m_popover);
    m_apply->setObjectName(QStringLiteral("transcript-translation-apply"));
    connect(m_apply, &QPushButton::clicked, this, &OverlayTranscriptPane::applyTranslation);
    column->addWidget(m_apply, 0, Qt::AlignLeft);
    m_stop = new QPushButton(m_popover);
    m_stop->setObjectName(QStringLiteral("transcript-translation-stop"));
    connect(m_stop, &QPushButton::clicked, this, &OverlayTranscriptPane::stopTranslation);
    column->addWidget(m_stop, 0, Qt::AlignLeft);
    // Closing the popover by clicking elsewhere ends the open state too.
    m_popover->installEventFilter(this);
}

bool OverlayTranscriptPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_popover && event->type() == QEvent::Hide)
        m_showTranslation = false;
    return QWidget::eventFilter(watched, event);
}

void OverlayTranscriptPane::refreshHeader()
{
    const AppLanguage language = m_shown.language;
    const bool dark = Theme::isDark(m_shown.background, palette());
    m_collapse->setText(buttonText(TranscriptPaneRules::collapseTitle(m_collapsed, language)));
    setSymbol(m_collapse, TranscriptPaneRules::collapseSymbol(m_collapsed), Theme::textSecondary(dark), 12);
    m_collapse->setStyleSheet(flatButton(Theme::textSecondary(dark)));
    m_translate->setText(buttonText(TranscriptPaneRules::translationTitle(
        m_translation.enabled(), m_translation.busy(), m_translation.target(), language)));
    setSymbol(m_translate, QStringLiteral("character.bubble"), Theme::textSecondary(dark), 12);
    m_translate->setStyleSheet(m_collapse->styleSheet());
    m_failure->setText(pair("Translation failed. Reopen Translation to retry; original text is retained.",
                            "翻译失败，请重新开启翻译重试；原文已保留。", language));
    m_failure->setVisible(m_translation.enabled() && m_translation.failed());
    AppStyle::setTextColour(m_failure, Theme::warningText(dark));

    m_popoverTitle->setText(pair("Transcript translation", "转写翻译", language));
    m_pickerLabel->setText(pair("Target language", "目标语言", language));
    m_explanation->setText(pair(
        "Uses your configured answer model. Enabling sends the latest utterance and subsequent stable transcript "
        "previews to that service and uses its API quota. Original text is retained. A slow service only processes "
        "the latest 20 lines.",
        "使用已配置的回答模型。开启后会向该服务发送最近一句及后续稳定的临时转写文字，并消耗 API "
        "用量。保留原文；服务较慢时仅处理最近 20 条转写。",
        language));
    m_apply->setText(buttonText(m_translation.enabled() ? pair("Apply language / retry", "应用语言 / 重试", language)
                                                        : pair("Enable translation", "开启翻译", language)));
    // Without a way to reach the answer service the switch cannot turn translation on.
    m_apply->setEnabled(bool(m_links.setTranscriptTranslation));
    m_stop->setText(buttonText(pair("Stop translation", "关闭翻译", language)));
    m_stop->setVisible(m_translation.enabled());
}

void OverlayTranscriptPane::refresh()
{
    const AppSettings& settings = m_coordinator.settings();
    m_shown = settings;
    const bool dark = Theme::isDark(settings.background, palette());
    m_placeholder->setFont(Fonts::ui(TranscriptPaneRules::textSize(settings.transcriptFontSize)));
    m_placeholder->setStyleSheet(colour(Theme::textSecondary(dark)));
    m_placeholder->setText(L10n::text(QStringLiteral("Conversation appears here when listening."), settings.language));
    m_followSwitch->setText(L10n::text(QStringLiteral("Follow transcript"), settings.language));
    m_followSwitch->setColors(settings.background, Theme::textSecondary(dark));
    m_followSwitch->setCheckedQuietly(m_follow);
    // Any other settings change leaves the rows as they are.
    const QString styleKey = QStringLiteral("%1|%2|%3").arg(TranscriptPaneRules::textSize(settings.transcriptFontSize))
                                 .arg(int(dark)).arg(int(settings.language));
    if (styleKey != m_styleKey) {
        m_styleKey = styleKey;
        ++m_styleGeneration;
        styleRow(m_partialThem, true);
        styleRow(m_partialYou, true);
        for (Row& row : m_lineRows)
            styleRow(row, false);
    }
    setCollapsed(m_collapsed);
    syncRows();
}

} // namespace cw
