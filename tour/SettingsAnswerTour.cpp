// The settings window's answer role as the program assembles it (the shell's windows over a
// mock application), with a service bound to an address: the custom service before its
// address is saved, and Qwen pointed at its international endpoint.
#include "Tour.h"

#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "settings/SettingsView.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace cw::tour {
namespace {

class Stage : public QWidget {
public:
    Stage(const Context& context, const std::function<void(AppSettings&)>& prepare)
    {
        AppCoordinator::Options options;
        options.mock = true;
        coordinator = std::make_unique<AppCoordinator>(options);
        const AppLanguage language = context.language;
        coordinator->updateSettings([&](AppSettings& s) {
            s.language = language;
            prepare(s);
        });
        windows = std::make_unique<AppWindows>(*coordinator, AppWindows::Options{});
        windows->openSettings(SettingsPage::services);
        auto* view = static_cast<SettingsView*>(windows->settingsWindow());
        view->setServiceRole(3);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view->setParent(this);
        layout->addWidget(view);
        resize(860, 680);
    }
    ~Stage() override
    {
        windows.reset();
        coordinator.reset();
    }

    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<AppWindows> windows;
};

// Brings the address group to the middle of the page.
void showAddress(QWidget* root)
{
    QApplication::processEvents();
    QWidget* group = root->findChild<QWidget*>(QStringLiteral("analysis-connection-address"));
    for (QScrollArea* area : root->findChildren<QScrollArea*>())
        if (group && area->isVisible() && area->widget() && area->widget()->isAncestorOf(group))
            area->ensureWidgetVisible(group, 0, 160);
    QApplication::processEvents();
}

const Registrar registrar{
    Shot{QStringLiteral("settings"), QStringLiteral("answer-custom-address"), false,
         [](const Context& context) -> QWidget* {
             return new Stage(context, [](AppSettings& s) {
                 s.reasoningService = ReasoningService::compatible;
                 s.compatibleModel = QStringLiteral("lab-model-7");
             });
         },
         showAddress},
    Shot{QStringLiteral("settings"), QStringLiteral("answer-qwen-address"), false,
         [](const Context& context) -> QWidget* {
             return new Stage(context, [](AppSettings& s) {
                 s.reasoningService = ReasoningService::qwen;
                 s.applyAnalysisRecommendation();
                 s.qwenConnection.baseURL = QStringLiteral("https://dashscope-intl.aliyuncs.com/compatible-mode/v1");
             });
         },
         showAddress},
};

} // namespace
} // namespace cw::tour
