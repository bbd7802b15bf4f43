/*
 * Builds and keeps current the overlay's transcript section: a header with collapse and
 * translation buttons, a warning line for a failed translation, a list of rows over a model fed by
 * the transcript and translation stores, a placeholder while there are no rows, and a follow
 * switch. Store signals resync only the matching part of the model (lines, partials or
 * translations) and then update the placeholder. Translation-state signals redraw only the header.
 * refresh() reads the coordinator's settings and restyles, then calls setCollapsed, which sizes
 * the list and sets following. The translation popover opens from setShowTranslation(true) and
 * closes through apply, stop or a click elsewhere, which the event filter turns back into
 * m_showTranslation being false.
 */
#include "overlay/OverlayTranscriptPane.h"

#include "coordinator/AppCoordinator.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "overlay/OverlayControls.h"
#include "overlay/OverlayLinks.h"
#include "overlay/TranscriptList.h"
#include "overlay/TranscriptListModel.h"
#include "overlay/TranscriptPaneRules.h"
#include "overlay/TranscriptRowDelegate.h"
#include "stores/TranscriptStore.h"
#include "support/DefaultsStore.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {

using namespace OverlayStyle;
using Language = TranscriptTranslationStore::Language;

namespace {

// This order is the picker's item order: combo index i is languages[i], which buildPopover,
// setShowTranslation and applyTranslation all rely on, so adding a language here adds a picker
// entry too.
constexpr Language languages[] = {Language::simplified, Language::traditional, Language::english, Language::japanese,
                                  Language::korean,     Language::french,      Language::german,  Language::spanish};

// Picks the English or the Chinese text by the interface language through ServiceGuide; both
// literals are read as UTF-8.
QString pair(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

} // namespace

OverlayTranscriptPane::OverlayTranscriptPane(AppCoordinator& coordinator, OverlayLinks& links,
                                             DefaultsStore& preferences, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_transcript(coordinator.transcript()),
      m_translation(coordinator.translation()), m_links(links), m_preferences(preferences)
{
    // The collapsed state is kept across runs under collapsedKey; with nothing stored the pane
    // starts expanded.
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
    m_model = new TranscriptListModel(m_transcript, m_translation, this);
    m_list = new TranscriptList(pane);
    m_list->setObjectName(QStringLiteral("transcript-scroll"));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setSpacing(TranscriptPaneRules::rowSpacing);
    m_list->setContentMargins(QMargins(0, 0, 6, 0));
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setModel(m_model);
    // Shown in place of the rows while there are none.
    m_placeholder = label(m_list->viewport(), 12, Theme::textSecondary(false), true);
    m_placeholder->setObjectName(QStringLiteral("transcript-placeholder"));
    m_list->viewport()->installEventFilter(this);
    paneLayout->addWidget(m_list);
    m_followSwitch = new OverlaySwitch(footnote, pane);
    m_followSwitch->toggle()->setObjectName(QStringLiteral("transcript-follow"));
    connect(m_followSwitch, &OverlaySwitch::toggled, this, &OverlayTranscriptPane::setFollowTranscript);
    paneLayout->addWidget(m_followSwitch, 0, Qt::AlignRight);
    layout->addWidget(pane);

    // Must come before refresh(): refreshHeader, reached through refresh and setCollapsed, writes
    // into the popover's labels and buttons, which are null until this runs.
    buildPopover();

    // A partial update, several a second, touches only its partial row.
    connect(&m_transcript, &TranscriptStore::linesChanged, this, [this] {
        // Finished lines changed: only the line rows are resynced, not the partials or
        // translations.
        m_model->syncLines();
        rowsChanged();
    });
    for (auto signal : {&TranscriptStore::partialThemChanged, &TranscriptStore::partialYouChanged})
        connect(&m_transcript, signal, this, [this] {
            m_model->syncPartials();
            rowsChanged();
        });
    connect(&m_translation, &TranscriptTranslationStore::valuesChanged, this, [this] {
        // New translated text only touches the translation parts of the rows.
        m_model->syncTranslations();
        rowsChanged();
    });
    // These change only the header texts and the failure line, so the rows are left alone.
    for (auto signal : {&TranscriptTranslationStore::enabledChanged, &TranscriptTranslationStore::busyChanged,
                        &TranscriptTranslationStore::failedChanged, &TranscriptTranslationStore::targetChanged})
        connect(&m_translation, signal, this, &OverlayTranscriptPane::refreshHeader);
    // Styles everything from the current settings and fills the model for the first time.
    refresh();
    // Runs again once the event loop turns, after the constructor and whatever builds the pane
    // around it have finished.
    QTimer::singleShot(0, this, [this] { scrollToLatestIfFollowing(); });
}

void OverlayTranscriptPane::rowsChanged()
{
    // rowCount includes the partial rows, so the placeholder hides as soon as any live text
    // appears.
    const bool empty = m_model->rowCount() == 0;
    // True only when the visibility is wrong (hidden while empty, or shown while not empty), so
    // updates several times a second do not call setVisible for nothing.
    if (m_placeholder->isHidden() == empty)
        m_placeholder->setVisible(empty);
    // Logs only when the count of finished lines changes, so a partial update that leaves it the
    // same writes nothing.
    if (m_model->lineCount() != m_shownLines) {
        m_shownLines = m_model->lineCount();
        DebugLog::log(QStringLiteral("overlay.transcript_rows count=%1").arg(m_shownLines));
    }
}

void OverlayTranscriptPane::placePlaceholder()
{
    // The 6 px matches the list's right content margin set in the constructor. For example, a 300
    // px viewport gives a 294 px placeholder whose height is heightForWidth(294), enough for its
    // wrapped text; max keeps the width at 0 for a viewport narrower than 6.
    const int width = std::max(0, m_list->viewport()->width() - 6);
    m_placeholder->setGeometry(0, 0, width, m_placeholder->heightForWidth(width));
}

void OverlayTranscriptPane::scrollToLatestIfFollowing()
{
    // Following, every change of the rows ends with the newest text in view.
    m_list->setFollowsEnd(TranscriptPaneRules::followsLatest(m_collapsed, m_follow));
}

void OverlayTranscriptPane::setCollapsed(bool collapsed)
{
    // The preference is written only on a real change. The header, the height and following are
    // recomputed on every call, which refresh relies on after a font size change.
    if (m_collapsed != collapsed) {
        m_collapsed = collapsed;
        m_preferences.setBoolean(collapsedKey, collapsed);
    }
    refreshHeader();
    // A row of one line is as tall as its text label, which the font's height decides.
    const QFontMetrics metrics(Fonts::ui(TranscriptPaneRules::textSize(m_shown.transcriptFontSize)));
    // The list gets a fixed height from the collapsed state and one line's height, so a larger
    // transcript font makes the pane taller.
    m_list->setFixedHeight(qRound(TranscriptPaneRules::viewportHeight(m_collapsed, metrics.height())));
    // Collapsed, the switch is hidden.
    m_followSwitch->setVisible(!m_collapsed);
    scrollToLatestIfFollowing();
}

void OverlayTranscriptPane::setFollowTranscript(bool follow)
{
    m_follow = follow;
    // Keeps the switch in step when following is set from outside, as OverlayView does when a new
    // conversation starts.
    m_followSwitch->setCheckedQuietly(follow);
    scrollToLatestIfFollowing();
}

void OverlayTranscriptPane::setShowTranslation(bool show)
{
    m_showTranslation = show;
    if (show) {
        // Preselects the current target: with m_target english, find stops at index 2, the third
        // entry.
        m_picker->setCurrentIndex(int(std::find(std::begin(languages), std::end(languages), m_target) - languages));
        // Done before adjustSize so the popover is sized for its current texts.
        refreshHeader();
        m_popover->adjustSize();
        // The popover's right edge lines up with the button's, 4 px below it: with the button's
        // bottom-right at global (800, 60) and the fixed width of 310, the popover's top-left
        // lands at (490, 64).
        const QPoint below = m_translate->mapToGlobal(QPoint(m_translate->width(), m_translate->height() + 4));
        m_popover->move(below - QPoint(m_popover->width(), 0));
        m_popover->show();
    } else if (m_popover->isVisible()) {
        // Hiding sends a Hide event, which the event filter also answers by clearing
        // m_showTranslation.
        m_popover->hide();
    }
}

void OverlayTranscriptPane::applyTranslation()
{
    // The clamp keeps the index inside the array: an empty selection (-1) becomes 0, simplified.
    m_target = languages[std::clamp(m_picker->currentIndex(), 0, int(std::size(languages)) - 1)];
    // The link may be empty; then the choice is only kept in m_target. OverlayView::install is
    // what fills it.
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
    // As a Qt::Popup the frame closes itself on a click outside it, which hides it.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("transcript-translation-popover"));
    // The fixed width is what setShowTranslation uses to align the popover's right edge.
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
    // Any hide of the popover (outside click, apply, stop) clears the flag, so the next click on
    // the translate button opens it again instead of toggling to closed.
    if (watched == m_popover && event->type() == QEvent::Hide)
        m_showTranslation = false;
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        placePlaceholder();
    // The base result is returned, so the watched widgets still receive every event.
    return QWidget::eventFilter(watched, event);
}

void OverlayTranscriptPane::refreshHeader()
{
    // Reads the settings snapshot refresh stored, not the coordinator's, so the header matches the
    // rest of the pane.
    const AppLanguage language = m_shown.language;
    const bool dark = Theme::isDark(m_shown.background, palette());
    m_collapse->setText(buttonText(TranscriptPaneRules::collapseTitle(m_collapsed, language)));
    setSymbol(m_collapse, TranscriptPaneRules::collapseSymbol(m_collapsed), Theme::textSecondary(dark), 12);
    m_collapse->setStyleSheet(flatButton(Theme::textSecondary(dark)));
    m_translate->setText(buttonText(TranscriptPaneRules::translationTitle(
        m_translation.enabled(), m_translation.busy(), m_translation.target(), language)));
    setSymbol(m_translate, QStringLiteral("character.bubble"), Theme::textSecondary(dark), 12);
    // Both header buttons share one flat style in the same colour.
    m_translate->setStyleSheet(m_collapse->styleSheet());
    m_failure->setText(pair("Translation failed. Reopen Translation to retry; original text is retained.",
                            "翻译失败，请重新开启翻译重试；原文已保留。", language));
    // The notice shows only while translation is on and has failed; its text is set either way.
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
    // While translation is on, the same button applies a new language or retries.
    m_apply->setText(buttonText(m_translation.enabled() ? pair("Apply language / retry", "应用语言 / 重试", language)
                                                        : pair("Enable translation", "开启翻译", language)));
    // Without a way to reach the answer service the switch cannot turn translation on.
    m_apply->setEnabled(bool(m_links.setTranscriptTranslation));
    m_stop->setText(buttonText(pair("Stop translation", "关闭翻译", language)));
    // Stop is offered only while translation is on.
    m_stop->setVisible(m_translation.enabled());
}

void OverlayTranscriptPane::refresh()
{
    const AppSettings& settings = m_coordinator.settings();
    // Kept for refreshHeader and setCollapsed, which read language, background and font size from
    // it.
    m_shown = settings;
    const bool dark = Theme::isDark(settings.background, palette());
    m_placeholder->setFont(Fonts::ui(TranscriptPaneRules::textSize(settings.transcriptFontSize)));
    m_placeholder->setStyleSheet(colour(Theme::textSecondary(dark)));
    m_placeholder->setText(L10n::text(QStringLiteral("Conversation appears here when listening."), settings.language));
    // The list has no label on screen: a screen reader calls it what the pane shows.
    AccessibleText::setName(m_list, pair("Transcript", "转写", settings.language));
    m_followSwitch->setText(L10n::text(QStringLiteral("Follow transcript"), settings.language));
    m_followSwitch->setColors(settings.background, Theme::textSecondary(dark));
    m_followSwitch->setCheckedQuietly(m_follow);
    // Which speaker the live "them" partial is shown as depends on the mode.
    m_model->setPartialThemSpeaker(TranscriptPaneRules::partialThemSpeaker(settings.mode));
    // Any other settings change leaves the rows as they are.
    const qreal textSize = TranscriptPaneRules::textSize(settings.transcriptFontSize);
    // For example text size 14, dark, and a language whose value is 1 give "14|1|1"; any change in
    // one of the three makes a new key.
    const QString styleKey = QStringLiteral("%1|%2|%3").arg(textSize).arg(int(dark)).arg(int(settings.language));
    if (styleKey != m_styleKey) {
        m_styleKey = styleKey;
        // The delegate gets the fonts, speaker column width, scheme and language; remeasure
        // follows because row heights depend on those fonts.
        m_list->rowDelegate()->setLook(
            {Fonts::ui(textSize), Fonts::ui(TranscriptPaneRules::labelSize(settings.transcriptFontSize), QFont::Bold),
             int(qRound(TranscriptPaneRules::speakerWidth(settings.transcriptFontSize))), dark, settings.language});
        m_model->setLanguage(settings.language);
        m_list->remeasure();
        // A new font changes the placeholder's wrapped height, so it is placed again.
        placePlaceholder();
    }
    // Re-applies the same state to recompute the list height for the new font size and redraw the
    // header in the new language.
    setCollapsed(m_collapsed);
    // Full resync of lines and partials, then the placeholder and line log, so the pane matches
    // the stores whatever the signals missed.
    m_model->syncLines();
    m_model->syncPartials();
    rowsChanged();
}

} // namespace cw
