#pragma once

#include "Tour.h"

#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "settings/SettingsView.h"

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace cw::tour {

// The settings window as the program assembles it (the shell's windows over a mock
// application), shown inside a stage that owns both. `prepare` edits the settings before the
// window opens; `beforeOpen` sets up the windows (e.g. whether Quit is offered).
class SettingsWindowStage : public QWidget {
public:
    SettingsWindowStage(const Context& context, SettingsPage page, const std::function<void(AppSettings&)>& prepare = {},
                        const std::function<void(AppWindows&)>& beforeOpen = {})
    {
        AppCoordinator::Options options;
        options.mock = true;
        coordinator = std::make_unique<AppCoordinator>(options);
        const AppLanguage language = context.language;
        coordinator->updateSettings([&](AppSettings& s) {
            s.language = language;
            if (prepare)
                prepare(s);
        });
        windows = std::make_unique<AppWindows>(*coordinator, AppWindows::Options{});
        if (beforeOpen)
            beforeOpen(*windows);
        windows->openSettings(page);
        view = static_cast<SettingsView*>(windows->settingsWindow());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view->setParent(this);
        layout->addWidget(view);
        resize(860, 680);
    }
    ~SettingsWindowStage() override
    {
        windows.reset();
        coordinator.reset();
    }

    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<AppWindows> windows;
    SettingsView* view = nullptr;
};

} // namespace cw::tour
