#include "OnboardingView.h"

#include "OnboardingConversationPreview.h"
#include "OnboardingIntroRules.h"
#include "OnboardingModelsView.h"
#include "OnboardingViewRules.h"

#include "core/ServiceGuide.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"
#include "support/RawEnum.h"
#include "ui/AppBrandTitle.h"
#include "OnboardingLabel.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {
namespace {

using Intro = OnboardingIntroRules::Usage;

QString progressText(OnboardingStep step)
{
    QString dots;
    for (OnboardingStep each : allOnboardingSteps)
        dots += each == step ? QString::fromUtf8("●") : QString::fromUtf8("○");
    return dots.split(QString(), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace

OnboardingView::OnboardingView(OnboardingHost& host, Callbacks callbacks, bool reduceMotion, std::shared_ptr<Clock> clock,
                               QWidget* parent)
    : QWidget(parent), m_host(host), m_callbacks(std::move(callbacks)), m_reduceMotion(reduceMotion),
      m_clock(std::move(clock)), m_presented(host.onboarding().state().step)
{
    setObjectName(QStringLiteral("onboarding-window"));
    setMinimumSize(1040, 660);
    resize(1040, 668);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xf6, 0xf6, 0xf8));
    setPalette(palette);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(36, 28, 36, 0);
    m_brand = new AppBrandTitle(28, 19, this);
    m_brand->setTextColor(Theme::textPrimary(false));
    header->addWidget(m_brand);
    header->addStretch(1);
    m_previewCaption = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), this);
    m_previewCaption->setObjectName(QStringLiteral("onboarding-preview-caption"));
    m_previewCaption->setWordWrap(false);
    header->addWidget(m_previewCaption);
    m_downloadStatus = new QPushButton(this);
    m_downloadStatus->setObjectName(QStringLiteral("onboarding-download-status"));
    m_downloadStatus->setFlat(true);
    connect(m_downloadStatus, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::showDownloads(m_host); }); });
    header->addWidget(m_downloadStatus);
    root->addLayout(header);

    m_pageHolder = new QHBoxLayout;
    m_pageHolder->setContentsMargins(0, 0, 0, 0);
    root->addLayout(m_pageHolder, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(36, 0, 36, 26);
    footer->setSpacing(14);
    m_back = new QPushButton(this);
    m_back->setObjectName(QStringLiteral("onboarding-back"));
    connect(m_back, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::back(m_host); }); });
    footer->addWidget(m_back);
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("onboarding-progress"));
    m_progress->setStyleSheet(QStringLiteral("color: %1; padding-left: 6px").arg(Theme::accent().name()));
    footer->addWidget(m_progress);
    footer->addStretch(1);
    m_skip = new QPushButton(this);
    m_skip->setObjectName(QStringLiteral("onboarding-skip-download"));
    m_skip->setFlat(true);
    connect(m_skip, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::skipDownload(m_host); }); });
    footer->addWidget(m_skip);
    m_later = new QPushButton(this);
    m_later->setObjectName(QStringLiteral("onboarding-defer"));
    m_later->setFlat(true);
    connect(m_later, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::later(m_host, m_callbacks.close); }); });
    footer->addWidget(m_later);
    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("onboarding-next"));
    m_next->setDefault(true);
    m_next->setMinimumHeight(32);
    m_next->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 7px; padding: 6px 18px; }"
                                         "QPushButton:disabled { background: #b8c7dd; }")
                              .arg(Theme::accent().name()));
    connect(m_next, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::next(m_host, m_callbacks.close); }); });
    footer->addWidget(m_next);
    root->addLayout(footer);

    connect(&m_host.onboarding(), &OnboardingStore::stateChanged, this, &OnboardingView::refresh);
    refresh();
}

OnboardingConversationPreview* OnboardingView::conversationPreview() const { return m_preview; }

void OnboardingView::act(const std::function<void()>& action)
{
    // The window may close (and be deleted by its owner) inside the action.
    QPointer<OnboardingView> alive(this);
    action();
    if (alive)
        refresh();
}

void OnboardingView::refresh()
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const OnboardingStep step = m_host.onboarding().state().step;
    const bool locked = OnboardingViewRules::locked(m_host);

    m_previewCaption->setVisible(m_host.isMock());
    m_previewCaption->setText(OnboardingViewRules::previewCaption(language));
    m_downloadStatus->setVisible(OnboardingViewRules::showsDownloadStatus(m_host));
    m_downloadStatus->setText(OnboardingViewRules::downloadStatusTitle(language));

    m_back->setText(OnboardingViewRules::backTitle(language));
    m_back->setEnabled(OnboardingViewRules::backEnabled(m_host));
    m_progress->setText(progressText(step));
    const bool skip = OnboardingViewRules::showsSkipDownload(m_host);
    m_skip->setVisible(skip);
    m_skip->setText(OnboardingViewRules::skipDownloadTitle(language));
    m_later->setVisible(!skip);
    m_later->setText(OnboardingViewRules::laterTitle(language));
    m_next->setText(OnboardingViewRules::nextTitle(m_host));
    m_next->setEnabled(OnboardingViewRules::nextEnabled(m_host));
    for (QPushButton* button : {m_back, m_skip, m_later, m_next, m_downloadStatus})
        button->setAccessibleName(button->text());

    // The page is drawn again only when something it shows changed.
    const OnboardingState& state = m_host.onboarding().state();
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(int(step))
                            .arg(rawValue(language), rawValue(settings.scenario), rawValue(settings.mode))
                            .arg(state.prefersTyping)
                            .arg(locked)
                      + QStringLiteral("|%1|%2|%3").arg(rawValue(settings.listeningService)).arg(state.wantsKnowledge).arg(settings.automaticSuggestions);
    m_presented = step;
    if (key != m_pageKey) {
        m_pageKey = key;
        rebuildPage();
    }
}

void OnboardingView::rebuildPage()
{
    const AppLanguage language = m_host.settings().language;
    const OnboardingStep step = m_presented;
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(40, 16, 40, 16);
    row->setSpacing(36);

    auto* left = new QWidget(page);
    left->setFixedWidth(310);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(step == OnboardingStep::analysis ? 14 : 18);
    column->addStretch(1);
    QFont titleFont = Fonts::ui(32, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    auto* title = onboardingLabel(OnboardingViewRules::title(step, language), titleFont, Theme::textPrimary(false), left);
    title->setObjectName(QStringLiteral("onboarding-title"));
    column->addWidget(title);
    column->addWidget(onboardingLabel(OnboardingViewRules::subtitle(step, language), Fonts::ui(14), Theme::textSecondary(false), left));
    if (QWidget* content = leftContent(step, left))
        column->addWidget(content);
    if (OnboardingViewRules::locked(m_host)) {
        auto* note = onboardingLabel(OnboardingViewRules::lockedNote(language), Fonts::ui(11), Theme::textSecondary(false), left);
        note->setObjectName(QStringLiteral("onboarding-locked-note"));
        column->addWidget(note);
    }
    column->addStretch(1);
    row->addWidget(left);

    auto* right = new QWidget(page);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(3, 3, 3, 3);
    if (QWidget* content = rightContent(step, right))
        rightColumn->addWidget(content, 1);
    row->addWidget(right, 1);

    if (m_page) {
        m_pageHolder->removeWidget(m_page);
        // A button of the old page may be the sender of this very redraw: detach now, delete later.
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
    }
    m_page = page;
    m_pageHolder->addWidget(page);
}

QWidget* OnboardingView::optionRow(const QString& objectName, const QString& icon, const QString& title, bool selected,
                                   std::function<void()> action, QWidget* parent)
{
    const AppLanguage language = m_host.settings().language;
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(title);
    button->setAccessibleDescription(OnboardingIntroRules::selectedValue(selected, language));
    button->setCheckable(true);
    button->setChecked(selected);
    button->setCursor(Qt::PointingHandCursor);
    QColor fill = selected ? Theme::accent() : Theme::textPrimary(false);
    fill.setAlphaF(selected ? 0.08 : 0.035);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; text-align: left; }")
                              .arg(fill.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(10);
    auto* image = new QLabel(button);
    image->setFixedWidth(18);
    image->setPixmap(Icons::tinted(icon, 15, Theme::textPrimary(false)));
    layout->addWidget(image);
    auto* text = new QLabel(title, button);
    text->setFont(Fonts::ui(13, QFont::Medium));
    layout->addWidget(text, 1);
    auto* mark = new QLabel(button);
    mark->setPixmap(selected ? Icons::tinted(QStringLiteral("checkmark.circle.fill"), 16, Theme::accent())
                             : Icons::tinted(QStringLiteral("circle"), 16, Theme::textSecondary(false)));
    layout->addWidget(mark);
    for (QLabel* label : {image, text, mark})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setMinimumHeight(44);
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] { act(action); });
    return button;
}

QWidget* OnboardingView::leftContent(OnboardingStep step, QWidget* parent)
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    switch (step) {
    case OnboardingStep::language:
        // Changing the language stays possible while listening runs.
        for (AppLanguage row : OnboardingIntroRules::languageRows)
            column->addWidget(optionRow(OnboardingIntroRules::languageObjectName(row), QStringLiteral("globe"),
                                        OnboardingIntroRules::languageLabel(row, language), settings.language == row,
                                        [this, row] { OnboardingIntroRules::chooseLanguage(m_host, row); }, box));
        break;
    case OnboardingStep::introduction: {
        const bool locked = OnboardingViewRules::locked(m_host);
        auto* rows = new QWidget(box);
        auto* rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(9);
        for (Intro usage : OnboardingIntroRules::usageRows)
            rowColumn->addWidget(optionRow(OnboardingIntroRules::usageObjectName(usage), OnboardingIntroRules::usageIcon(usage),
                                           OnboardingIntroRules::usageTitle(usage, language),
                                           OnboardingIntroRules::usageSelected(m_host, usage),
                                           [this, usage] { OnboardingIntroRules::chooseUsage(m_host, usage); }, rows));
        rows->setEnabled(!locked);
        column->addWidget(rows);
        auto* pickerRow = new QHBoxLayout;
        pickerRow->addWidget(onboardingLabel(OnboardingIntroRules::scenarioTitle(language), Fonts::ui(13), Theme::textPrimary(false), box));
        auto* picker = new QComboBox(box);
        picker->setObjectName(QStringLiteral("onboarding-scenario"));
        picker->setAccessibleName(OnboardingIntroRules::scenarioTitle(language));
        for (ScenarioProfile scenario : OnboardingIntroRules::scenarios)
            picker->addItem(OnboardingIntroRules::scenarioLabel(scenario, language), int(scenario));
        picker->setCurrentIndex(picker->findData(int(settings.scenario)));
        picker->setEnabled(!locked);
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            const auto scenario = ScenarioProfile(picker->itemData(index).toInt());
            act([this, scenario] { OnboardingIntroRules::chooseScenario(m_host, scenario); });
        });
        pickerRow->addWidget(picker, 1);
        column->addSpacing(9);
        column->addLayout(pickerRow);
        column->addWidget(onboardingLabel(OnboardingIntroRules::scenarioCaption(language), Fonts::ui(11), Theme::textSecondary(false), box));
        break;
    }
    default:
        delete box;
        return nullptr;
    }
    return box;
}

QWidget* OnboardingView::rightContent(OnboardingStep step, QWidget* parent)
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    switch (step) {
    case OnboardingStep::language: {
        auto* box = new QWidget(parent);
        box->setMinimumHeight(360);
        auto* column = new QVBoxLayout(box);
        column->setSpacing(18);
        column->addStretch(1);
        QFont big = Fonts::ui(74, QFont::Medium);
        big.setLetterSpacing(QFont::AbsoluteSpacing, -3);
        auto* greeting = new QLabel(OnboardingIntroRules::greeting(language, QLocale::system().uiLanguages()), box);
        greeting->setObjectName(QStringLiteral("onboarding-greeting"));
        greeting->setFont(big);
        greeting->setAlignment(Qt::AlignCenter);
        column->addWidget(greeting);
        auto* welcome = onboardingLabel(OnboardingIntroRules::welcome(language), Fonts::ui(15), Theme::textSecondary(false), box);
        welcome->setObjectName(QStringLiteral("onboarding-welcome"));
        welcome->setAlignment(Qt::AlignCenter);
        column->addWidget(welcome);
        column->addStretch(1);
        return box;
    }
    case OnboardingStep::introduction: {
        // The example restarts only when its scenario or language changes.
        const QString key = rawValue(settings.scenario) + rawValue(language);
        if (m_preview && key == m_previewKey) {
            m_preview->setParent(parent);
            m_preview->show();
            return m_preview;
        }
        m_previewKey = key;
        m_preview = new OnboardingConversationPreview(language, settings.scenario, m_reduceMotion, m_clock, parent);
        return m_preview;
    }
    case OnboardingStep::models: {
        auto* page = new OnboardingModelsView(m_host, parent);
        // Redrawn after the current signal: the page sending it is replaced.
        connect(page, &OnboardingModelsView::changed, this, &OnboardingView::refresh, Qt::QueuedConnection);
        return page;
    }
    default:
        return nullptr;
    }
}

} // namespace cw
