#include "app/AppWindows.h"

#include "app/CoordinatorHistoryActions.h"
#include "app/WindowKeys.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "history/AnalysisMetrics.h"
#include "history/HistoryBrowser.h"
#include "onboarding/CoordinatorAnswerHost.h"
#include "onboarding/OnboardingAnalysisView.h"
#include "onboarding/OnboardingAnswerConfiguration.h"
#include "onboarding/OnboardingModelsView.h"
#include "onboarding/OnboardingView.h"
#include "stores/LocalModelManager.h"
#include "onboarding/OnboardingViewRules.h"
#include "overlay/OverlayWindow.h"
#include "platform/KeyboardLayout.h"
#include "settings/CoordinatorServicesHost.h"
#include "settings/CoordinatorSettingsHost.h"
#include "settings/KibSettingsView.h"
#include "settings/ServicesPage.h"
#include "settings/SettingsView.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"
#include "support/Cancellation.h"
#include "support/MemoryRelease.h"
#include "updates/AppUpdateController.h"
#include "ui/MotionPreference.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace cw {

namespace {

QString settingsTitle(AppLanguage language) { return L10n::text(QStringLiteral("Cuewright Settings"), language); }
QString historyTitle(AppLanguage language) { return L10n::text(QStringLiteral("Cuewright — History"), language); }
QString guideTitle(AppLanguage language)
{
    return ServiceGuide::text(QStringLiteral("Welcome to Cuewright"), QStringLiteral("欢迎使用 Cuewright"), language);
}

OnboardingAnswerConfiguration::MetricsFactory answerMetrics()
{
    return {[](const AppSettings& settings, QWidget* parent) -> QWidget* { return new AnalysisMetrics(settings, parent); },
            [](QWidget* card, const AppSettings& settings) { static_cast<AnalysisMetrics*>(card)->setSettings(settings); }};
}

// What a window showed (a long history, its lists and texts) is freed when the user closes
// it, but the allocator keeps those pages for good unless told otherwise.
class ReleaseWhenClosed : public QObject {
public:
    explicit ReleaseWhenClosed(QWidget* window) : QObject(window) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == parent())
            memory::releaseFreedMemory();
        return false;
    }
};

} // namespace

AppWindows::AppWindows(AppCoordinator& coordinator, Options options, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_options(std::move(options))
{
    // Test-only: under the test harness (CUEWRIGHT_TEST_HOST) every move of the keyboard
    // focus writes which control took it and where it is on screen, so a test of the installed
    // program can press Tab as a user does and look at that control. Nothing else reads the line.
    // It is written once the move is over: a page scrolls the control into view only after the
    // focus has moved, and the line says where the control is then.
    if (qEnvironmentVariableIsSet("CUEWRIGHT_TEST_HOST"))
        connect(qApp, &QApplication::focusChanged, this, [](QWidget*, QWidget* now) {
            if (!now)
                return;
            QTimer::singleShot(0, now, [now] {
                const QPoint at = now->mapToGlobal(QPoint(0, 0));
                const QString id = now->objectName().isEmpty() ? QString::fromLatin1(now->metaObject()->className())
                                                               : now->objectName();
                const QString window = now->window()->objectName().isEmpty()
                                           ? QString::fromLatin1(now->window()->metaObject()->className())
                                           : now->window()->objectName();
                DebugLog::log(QStringLiteral("ui.focus id=%1 window=%2 at=%3,%4,%5,%6")
                                  .arg(id, window)
                                  .arg(at.x())
                                  .arg(at.y())
                                  .arg(now->width())
                                  .arg(now->height()));
            });
        });
}

AppWindows::~AppWindows()
{
    // The guide's closing hands the screen back to the panel; at the end of the process there
    // is nothing to hand back.
    if (m_guide) {
        disconnect(m_guide, nullptr, this, nullptr);
        delete m_guide.data();
    }
    delete m_settings.data();
    delete m_history.data();
}

CoordinatorServicesHost& AppWindows::servicesHost()
{
    if (!m_servicesHost)
        m_servicesHost = std::make_unique<CoordinatorServicesHost>(m_coordinator);
    return *m_servicesHost;
}

CoordinatorAnswerHost& AppWindows::answerHost()
{
    if (!m_answerHost)
        m_answerHost = std::make_unique<CoordinatorAnswerHost>(m_coordinator);
    return *m_answerHost;
}

CoordinatorHistoryActions& AppWindows::historyActions()
{
    if (!m_historyActions)
        m_historyActions = std::make_unique<CoordinatorHistoryActions>(m_coordinator);
    return *m_historyActions;
}

void AppWindows::setQuitOffered(bool offered)
{
    m_quitOffered = offered;
    if (m_settings)
        static_cast<SettingsView*>(m_settings.data())->setQuitOffered(offered);
}

void AppWindows::setOverlay(OverlayWindow* overlay) { m_overlay = overlay; }
void AppWindows::setUpdates(AppUpdateController* updates)
{
    m_updates = updates;
    // Test-only: under the test harness (CUEWRIGHT_TEST_HOST, which ctest sets for every test)
    // the update section writes where its buttons are on screen whenever that changes (an
    // update step, a scroll), so a test of the installed program presses them as a user would.
    // Nothing else reads the line.
    if (updates && qEnvironmentVariableIsSet("CUEWRIGHT_TEST_HOST")) {
        connect(updates, &AppUpdateController::changed, this, [this] { describeUpdatesLater(); });
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { describeUpdatesLater(); });
        poll->start(250);
    }
}

void AppWindows::describeUpdatesLater()
{
    QTimer::singleShot(100, this, [this] {
        if (!m_settings || !m_settings->isVisible())
            return;
        if (QLayout* layout = m_settings->layout())
            layout->activate();
        QStringList parts{QStringLiteral("update.section")};
        for (const char* name : {"check-for-updates", "download-update", "install-update"}) {
            const auto* button = m_settings->findChild<QPushButton*>(QString::fromLatin1(name));
            if (!button || !button->isVisibleTo(m_settings))
                continue;
            const QPoint at = button->mapToGlobal(QPoint(0, 0));
            // Whether all of it is on screen, not scrolled out of the page's view.
            const bool whole = button->visibleRegion().boundingRect() == button->rect();
            parts << QStringLiteral("%1=%2,%3,%4,%5,%6,%7")
                         .arg(QString::fromLatin1(name))
                         .arg(at.x())
                         .arg(at.y())
                         .arg(button->width())
                         .arg(button->height())
                         .arg(button->isEnabled() ? 1 : 0)
                         .arg(whole ? 1 : 0);
        }
        const QString line = parts.join(QLatin1Char(' '));
        if (line != std::exchange(m_updatesDescribed, line))
            DebugLog::log(line);
    });
}
void AppWindows::setKeyboardLayout(std::shared_ptr<KeyboardLayout> layout) { m_layout = std::move(layout); }
void AppWindows::setOnboardingHost(OnboardingHost* host) { m_onboardingHost = host; }

QWidget* AppWindows::onboardingWindow() const { return m_guide.data(); }

void AppWindows::bringForward(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppWindows::centre(QWidget* window) const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void AppWindows::openSettings(SettingsPage initialPage)
{
    DebugLog::log(QStringLiteral("app.open_settings"));
    if (m_updates && qEnvironmentVariableIsSet("CUEWRIGHT_TEST_HOST"))
        describeUpdatesLater(); // see setUpdates()
    if (m_settings) {
        bringForward(m_settings);
        return;
    }
    m_settingsHost = std::make_unique<CoordinatorSettingsHost>(m_coordinator, m_updates.data());
    m_settingsHost->setKeyboardLayout(m_layout);
    auto* view = new SettingsView(*m_settingsHost, initialPage, 0);
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    ServicesPage::Parts parts;
    parts.answerTriggers = [this](QWidget* parent) { return new KibSettingsView(*m_settingsHost, parent); };
    parts.answerConfiguration = [this](QWidget* parent) {
        return new OnboardingAnswerConfiguration(answerHost(), answerMetrics(), Clock::system(), parent);
    };
    installServicesPages(*view, servicesHost(), std::move(parts));
    // The History page is the same browser as the history window, over the same sessions.
    view->setPageBuilder(SettingsPage::history, [this] {
        auto* history =
            new HistoryBrowser(&m_coordinator.sessions(), m_coordinator.settings().language, &historyActions());
        history->setObjectName(QStringLiteral("settings-history-browser"));
        m_settingsHistory = history;
        return history;
    });
    view->setQuitOffered(m_quitOffered);
    connect(view, &SettingsView::quitRequested, this, &AppWindows::quitRequested);
    view->setWindowTitle(settingsTitle(m_coordinator.settings().language));
    view->setMinimumSize(820, 640);
    view->resize(860, 680);
    WindowKeys::install(view, WindowKeys::Escape::closes);
    new ReleaseWhenClosed(view);
    m_settings = view;
    centre(view);
    bringForward(view);
}

void AppWindows::openHistory()
{
    DebugLog::log(QStringLiteral("app.open_history"));
    if (m_history) {
        bringForward(m_history);
        return;
    }
    auto* view = new HistoryBrowser(&m_coordinator.sessions(), m_coordinator.settings().language, &historyActions());
    view->setObjectName(QStringLiteral("history-window"));
    view->setWindowTitle(historyTitle(m_coordinator.settings().language));
    view->resize(720, 460);
    WindowKeys::install(view, WindowKeys::Escape::closes);
    new ReleaseWhenClosed(view);
    m_history = view;
    centre(view);
    bringForward(view);
}

void AppWindows::openOnboarding()
{
    if (!m_onboardingHost) {
        DebugLog::log(QStringLiteral("app.open_onboarding unavailable"));
        return;
    }
    DebugLog::log(QStringLiteral("app.open_onboarding"));
    if (m_guide) {
        bringForward(m_guide);
        return;
    }
    OnboardingStore& store = m_onboardingHost->onboarding();
    store.setPresentingGuide(true);
    store.reopen();

    const bool reduceMotion = OnboardingViewRules::reduceMotion(MotionPreference::shared().reduceMotion(),
                                                                m_options.onboardingPreview, m_options.arguments);
    QPointer<AppWindows> self(this);
    auto closeGuide = [self] {
        if (self && self->m_guide)
            self->m_guide->close();
    };
    OnboardingView::Callbacks callbacks;
    callbacks.close = closeGuide;
    callbacks.beginTyping = closeGuide;
    callbacks.beginListening = [self, closeGuide] {
        closeGuide();
        if (!self)
            return;
        TaskHandle::start([coordinator = QPointer(&self->m_coordinator)](CancelToken) -> QCoro::Task<> {
            if (coordinator) {
                auto starting = coordinator->start();
                co_await std::move(starting);
            }
        });
    };
    auto* view = new OnboardingView(*m_onboardingHost, std::move(callbacks), reduceMotion);
    view->setAnswerPages({&answerHost(), OnboardingAnalysisView::credentialEditors(servicesHost()), answerMetrics(),
                          OnboardingModelsView::keyEditors(servicesHost())});
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(guideTitle(m_coordinator.settings().language));
    view->setMinimumSize(1040, 700);
    QSize size(1040, 700);
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && !m_options.arguments.contains(QStringLiteral("--onboarding-compact")))
        size = size.boundedTo(screen->availableSize());
    view->resize(size);
    // Escape is left alone: a stray press would put the guide away half done.
    WindowKeys::install(view, WindowKeys::Escape::ignored);
    // The guide follows its host (busy flags, settings, downloads) by itself; the shortcuts
    // its ready note names are the user's.
    view->setHotkeys(&m_coordinator.hotkeys());
    connect(view, &QObject::destroyed, this, &AppWindows::guideClosed);
    m_guide = view;
    if (m_options.onboardingPreview) {
        // The preview is also how the guide is driven by scripts: after each change it writes
        // where its footer buttons are on screen and whether the locked note shows.
        connect(&m_onboardingHost->onboarding(), &OnboardingStore::stateChanged, view, [this] { describeGuideLater(); });
        for (const auto signal : {&AppCoordinator::isRunningChanged, &AppCoordinator::isTransitioningChanged})
            connect(&m_coordinator, signal, view, [this] { describeGuideLater(); });
        describeGuideLater();
    }

    if (m_overlay)
        m_overlay->hide();
    centre(view);
    bringForward(view);
    syncGuidancePresentation();
}

void AppWindows::describeGuideLater()
{
    QTimer::singleShot(100, m_guide, [this] {
        if (!m_guide || !m_onboardingHost)
            return;
        if (QLayout* layout = m_guide->layout())
            layout->activate();
        QStringList parts{QStringLiteral("onboarding.footer step=%1")
                              .arg(int(m_onboardingHost->onboarding().state().step))};
        for (const char* name : {"onboarding-back", "onboarding-defer", "onboarding-skip-download", "onboarding-next"}) {
            const auto* button = m_guide->findChild<QPushButton*>(QString::fromLatin1(name));
            if (!button || !button->isVisibleTo(m_guide))
                continue;
            const QPoint at = button->mapToGlobal(QPoint(0, 0));
            parts << QStringLiteral("%1=%2,%3,%4,%5,%6")
                         .arg(QString::fromLatin1(name))
                         .arg(at.x())
                         .arg(at.y())
                         .arg(button->width())
                         .arg(button->height())
                         .arg(button->isEnabled() ? 1 : 0);
        }
        const auto* note = m_guide->findChild<QWidget*>(QStringLiteral("onboarding-locked-note"));
        parts << QStringLiteral("locked_note=%1").arg(note && note->isVisibleTo(m_guide) ? 1 : 0);
        DebugLog::log(parts.join(QLatin1Char(' ')));
    });
}

void AppWindows::guideClosed()
{
    DebugLog::log(QStringLiteral("app.onboarding_closed"));
    if (!m_onboardingHost)
        return;
    OnboardingStore& store = m_onboardingHost->onboarding();
    store.setPresentingGuide(false);
    store.enterOverlay();
    syncGuidancePresentation();
    if (m_overlay) {
        m_overlay->revealAfterOnboarding();
        m_overlay->raise();
    }
}

void AppWindows::syncGuidancePresentation()
{
    if (!m_overlay || !m_onboardingHost)
        return;
    const OnboardingStore& store = m_onboardingHost->onboarding();
    const bool presenting = store.isPresentingGuide();
    const auto tip = store.visibleTip();
    m_overlay->setSetupWindowVisible(presenting);
    m_overlay->setGuidanceActive(tip.has_value());
    // A tip brings the panel out when it comes, not with every later change of the settings
    // or the guide's store: a panel the user hid while the tip waits stays hidden until the user
    // shows it (or the next tip comes).
    if (presenting)
        m_overlay->hide();
    else if (tip && tip != m_revealedTip)
        m_overlay->reveal();
    m_revealedTip = tip;
}

void AppWindows::reopen()
{
    if (m_guide && m_guide->isVisible() && !m_guide->isMinimized()) {
        bringForward(m_guide);
        return;
    }
    if (m_overlay) {
        m_overlay->reveal();
        m_overlay->raise();
    }
}

void AppWindows::applySettings(const AppSettings& settings)
{
    if (m_settings)
        m_settings->setWindowTitle(settingsTitle(settings.language));
    if (m_history) {
        m_history->setWindowTitle(historyTitle(settings.language));
        static_cast<HistoryBrowser*>(m_history.data())->setLanguage(settings.language);
    }
    if (m_settingsHistory)
        static_cast<HistoryBrowser*>(m_settingsHistory.data())->setLanguage(settings.language);
    if (m_guide)
        m_guide->setWindowTitle(guideTitle(settings.language));
    syncGuidancePresentation();
}

} // namespace cw
