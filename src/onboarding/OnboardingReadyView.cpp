/*
 * Builds the guide's last page and keeps it current. It has a scrolled column with a heading, a
 * card of readiness rows, download and start buttons with failure and cost texts, and the practice
 * view. Below that, a bar holds two buttons that finish onboarding and open typing. Every text,
 * visibility and enabled state comes from OnboardingReadyRules, and refresh() re-reads them on any
 * change from the answer host, the guide, the onboarding store or either permission. Buttons that
 * leave the page go through leave(), which updates the store before running the caller's callback.
 * Review buttons move the guide to the row's step.
 */
#include "OnboardingReadyView.h"

#include "OnboardingAnswerHost.h"
#include "OnboardingCard.h"
#include "OnboardingLabel.h"
#include "OnboardingPracticeView.h"
#include "OnboardingReadyRules.h"

#include "core/ServiceGuide.h"
#include "stores/OnboardingDownloads.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingPermissions.h"
#include "stores/OnboardingStore.h"
#include "ui/AccessibleText.h"
#include "ui/BlockReplacer.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace cw {
namespace {

namespace Rules = OnboardingReadyRules;

// The same English or Chinese picker the rules use, kept local to this file.
QString t(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

// "Review speech transcription": a title in sentence case reads on in lower case, a name
// ("Kib Mode") as it is written.
QString reviewName(const QString& title, AppLanguage language)
{
    QString object = title;
    // Sentence case means more than one character, an upper-case first letter and no other
    // capitals. Example: "Speech transcription" becomes "Review speech transcription", while "Kib
    // Mode" has a second capital and stays as written. Chinese titles have no case and pass
    // through unchanged.
    const bool sentence = object.size() > 1 && object.at(0).isUpper()
        && std::none_of(object.cbegin() + 1, object.cend(), [](QChar c) { return c.isUpper(); });
    if (sentence)
        object[0] = object.at(0).toLower();
    return t("Review %1", "查看%1", language).arg(object);
}

} // namespace

OnboardingReadyView::OnboardingReadyView(OnboardingHost& guide, OnboardingAnswerHost& answer,
                                         OnboardingPermissions& permissions, std::function<void()> beginListening,
                                         std::function<void()> beginTyping, QWidget* parent)
    : QWidget(parent), m_guide(guide), m_answer(answer), m_permissions(permissions),
      m_beginListening(std::move(beginListening)), m_beginTyping(std::move(beginTyping))
{
    setObjectName(QStringLiteral("onboarding-ready-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(12);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("onboarding-ready-content"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Content scrolls vertically only, and widgetResizable makes the content follow the viewport's
    // width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(2, 2, 2, 2);
    stack->setSpacing(14);
    m_heading = new QLabel(content);
    m_heading->setFont(Fonts::ui(14, QFont::DemiBold));
    stack->addWidget(m_heading);

    auto* readiness = new QVBoxLayout;
    readiness->setSpacing(8);
    m_card = new OnboardingCard(content);
    m_card->setObjectName(QStringLiteral("onboarding-ready-status"));
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(16, 0, 16, 0);
    m_rows->setSpacing(0);
    readiness->addWidget(m_card);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_download = new QPushButton(content);
    m_download->setObjectName(QStringLiteral("onboarding-download-pending"));
    // Starts the downloads for this guide. Whether the button shows and can be pressed is decided
    // in refresh.
    connect(m_download, &QPushButton::clicked, this, [this] { OnboardingDownloads::start(m_guide); });
    actions->addWidget(m_download);
    m_start = new QPushButton(content);
    m_start->setObjectName(QStringLiteral("onboarding-start-listening"));
    connect(m_start, &QPushButton::clicked, this, [this] {
        // Completes onboarding first, then hands off to the beginListening callback given to the
        // constructor.
        leave([this] { m_guide.onboarding().complete(); }, m_beginListening);
    });
    actions->addWidget(m_start);
    actions->addStretch(1);
    readiness->addLayout(actions);
    m_failure = onboardingLabel({}, Fonts::ui(11), Theme::failureText(false), content);
    m_failure->setObjectName(QStringLiteral("onboarding-download-failure"));
    readiness->addWidget(m_failure);
    m_caption = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), content);
    m_caption->setObjectName(QStringLiteral("onboarding-ready-cost"));
    readiness->addWidget(m_caption);
    stack->addLayout(readiness);
    stack->addWidget(onboardingDivider(content));
    // The practice view gets the same answer host, so its question goes to the service the answer
    // row reports on.
    m_practice = new OnboardingPracticeView(answer, content);
    stack->addWidget(m_practice);
    stack->addStretch(1);
    scroll->setWidget(content);
    // Neither the viewport nor the content fills its background, so the page behind them shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* bar = new QHBoxLayout;
    m_floating = new QPushButton(this);
    m_floating->setObjectName(QStringLiteral("onboarding-go-to-overlay"));
    connect(m_floating, &QPushButton::clicked, this, [this] {
        leave([this] { m_guide.onboarding().complete(); }, m_beginTyping);
    });
    bar->addWidget(m_floating);
    bar->addStretch(1);
    m_tips = new QPushButton(this);
    m_tips->setObjectName(QStringLiteral("onboarding-show-overlay-tips"));
    m_tips->setFlat(true);
    connect(m_tips, &QPushButton::clicked, this, [this] {
        leave(
            [this] {
                // Tips are queued for replay before onboarding is completed, then beginTyping runs
                // as for the floating-window button.
                m_guide.onboarding().replayTips();
                m_guide.onboarding().complete();
            },
            m_beginTyping);
    });
    bar->addWidget(m_tips);
    column->addLayout(bar);

    // Every source that can change a row or button triggers refresh. The call at the end fills the
    // page the first time.
    connect(&m_answer, &OnboardingAnswerHost::changed, this, &OnboardingReadyView::refresh);
    // Downloads starting, queueing, failing or ending, and the busy flags, change the rows.
    m_guide.watch(this, [this] { refresh(); });
    connect(&m_guide.onboarding(), &OnboardingStore::stateChanged, this, &OnboardingReadyView::refresh);
    connect(&m_permissions, &OnboardingPermissions::microphoneChanged, this, &OnboardingReadyView::refresh);
    connect(&m_permissions, &OnboardingPermissions::screenAudioChanged, this, &OnboardingReadyView::refresh);
    refresh();
}

// Runs `before`, then the optional callback. An empty callback is skipped, because calling an
// empty std::function throws. Nothing runs after it.
void OnboardingReadyView::leave(const std::function<void()>& before, const std::function<void()>& then)
{
    before();
    // The guide window may close and delete this page inside the callback.
    if (then)
        then();
}

void OnboardingReadyView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Typing first, the page is where the first question is typed: a window that has put the
    // focus nowhere yet starts in the question field, not on the rows' Review buttons drawn
    // above it. Focus the user already placed (Continue, a Review) stays where it is.
    if (event->spontaneous() || !m_guide.onboarding().state().prefersTyping || window()->focusWidget())
        return;
    // The question field is looked up by object name. If no child has that name, focus is left
    // alone.
    if (auto* question = m_practice->findChild<QLineEdit*>(QStringLiteral("onboarding-practice-question")))
        question->setFocus(Qt::OtherFocusReason);
}

void OnboardingReadyView::makeRows(const QList<OnboardingReadyRules::Row>& rows, AppLanguage language, QWidget* block)
{
    // refresh gives each block a QVBoxLayout before calling this method, which is what makes the
    // cast valid.
    auto* lines = static_cast<QVBoxLayout*>(block->layout());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Rules::Row& row = rows[i];
        // Dividers go only between rows, never before the first.
        if (i > 0)
            lines->addWidget(onboardingDivider(block));
        auto* line = new QWidget(block);
        line->setObjectName(row.objectName);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 7, 0, 7);
        layout->setSpacing(10);
        auto* mark = new QLabel(line);
        // Ready rows show a check tinted with the success colour, the others a dashed circle in
        // the secondary text colour.
        mark->setPixmap(row.ready ? Icons::tinted(QStringLiteral("checkmark.circle.fill"), 16, Theme::success())
                                  : Icons::tinted(QStringLiteral("circle.dashed"), 16, Theme::textSecondary(false)));
        layout->addWidget(mark);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = new QLabel(row.title, line);
        title->setFont(Fonts::ui(13, QFont::DemiBold));
        texts->addWidget(title);
        auto* detail = onboardingLabel(row.detail, Fonts::ui(11), Theme::textSecondary(false), line);
        detail->setObjectName(row.objectName + QStringLiteral("-detail"));
        texts->addWidget(detail);
        layout->addLayout(texts, 1);
        layout->addSpacing(8);
        auto* review = new QPushButton(t("Review", "查看", language), line);
        review->setObjectName(row.objectName + QStringLiteral("-review"));
        review->setFlat(true);
        review->setFont(Fonts::ui(11));
        // The step is captured by value, so the button keeps it after `rows` is gone.
        const OnboardingStep step = row.step;
        connect(review, &QPushButton::clicked, this, [this, step] {
            // Setting the step in a copy of the state and writing the copy back moves the guide to
            // the page that fixes this row.
            OnboardingState state = m_guide.onboarding().state();
            state.step = step;
            m_guide.onboarding().setState(state);
        });
        // Every row has its Review: heard alone, it says which row it reviews.
        AccessibleText::setName(review, reviewName(row.title, language));
        layout->addWidget(review);
        // The whole line is announced as "title: detail".
        AccessibleText::setName(line, row.title + QStringLiteral(": ") + row.detail);
        lines->addWidget(line);
    }
}

void OnboardingReadyView::refresh()
{
    const Rules::Sources sources{m_guide, m_answer, m_permissions};
    const AppLanguage language = m_answer.settings().language;
    m_heading->setText(t("Readiness", "准备情况", language));

    // The rows are made again only when what they say changes, in their place in the Tab
    // order with the focus on the same Review; the old ones go later: a row's own Review
    // button may be what led here.
    const QList<Rules::Row> rows = Rules::rows(sources);
    // The signature starts with the translated "Review", so a language switch alone rebuilds the
    // rows. It then adds each row's fields, with ready and step written as numbers.
    QStringList shown{t("Review", "查看", language)};
    for (const Rules::Row& row : rows)
        shown << row.objectName << row.title << row.detail << QString::number(row.ready) << QString::number(int(row.step));
    // Rebuilds on the first call or when the signature differs. Otherwise the existing widgets,
    // and the focus inside them, stay as they are.
    if (!m_rowsBlock || shown != m_rowsShown) {
        m_rowsShown = shown;
        auto* block = new QWidget(m_card);
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        makeRows(rows, language, block);
        // Only the first block is added to the card's layout directly. Later blocks take the old
        // block's place through BlockReplacer.
        if (!m_rowsBlock)
            m_rows->addWidget(block);
        // std::exchange stores the new block and hands the previous one, null on the first call,
        // to the replacer.
        BlockReplacer::replace(std::exchange(m_rowsBlock, block), block);
    }

    // Everything below runs on every refresh, re-setting each text in the current language along
    // with the visibility and enabled state from the rules.
    m_download->setVisible(Rules::showsDownload(sources));
    m_download->setText(t("Download selected models", "下载所选模型", language));
    m_download->setToolTip(t("Continue using the app while downloads finish.", "后台下载，进入悬浮窗后会继续。", language));
    m_download->setEnabled(Rules::downloadEnabled(sources));
    // A download that failed says why here, where it was asked for.
    const QString failure = Rules::downloadFailure(sources);
    m_failure->setText(failure);
    // An empty failure text hides its label, and the cost caption below is handled the same way.
    m_failure->setVisible(!failure.isEmpty());
    m_start->setVisible(Rules::showsStart(sources));
    m_start->setText(Rules::startTitle(sources));
    m_start->setEnabled(Rules::startEnabled(sources));
    const QString caption = Rules::costCaption(sources);
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
    m_floating->setText(t("Go to the floating window", "前往悬浮窗", language));
    m_tips->setText(t("Show the controls", "认识悬浮窗操作", language));
}

} // namespace cw
