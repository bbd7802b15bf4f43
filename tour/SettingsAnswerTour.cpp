// The settings window's answer role as the program assembles it (the shell's windows over a
// mock application), with a service bound to an address: the custom service before its
// address is saved, and Qwen pointed at its international endpoint.
#include "SettingsWindowStage.h"

#include <QApplication>
#include <QScrollArea>
#include <QWidget>

#include <functional>

namespace cw::tour {
namespace {

QWidget* answerRole(const Context& context, const std::function<void(AppSettings&)>& prepare)
{
    auto* stage = new SettingsWindowStage(context, SettingsPage::services, prepare);
    stage->view->setServiceRole(3);
    return stage;
}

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
             return answerRole(context, [](AppSettings& s) {
                 s.reasoningService = ReasoningService::compatible;
                 s.compatibleModel = QStringLiteral("lab-model-7");
             });
         },
         showAddress},
    Shot{QStringLiteral("settings"), QStringLiteral("answer-qwen-address"), false,
         [](const Context& context) -> QWidget* {
             return answerRole(context, [](AppSettings& s) {
                 s.reasoningService = ReasoningService::qwen;
                 s.applyAnalysisRecommendation();
                 s.qwenConnection.baseURL = QStringLiteral("https://dashscope-intl.aliyuncs.com/compatible-mode/v1");
             });
         },
         showAddress},
};

} // namespace
} // namespace cw::tour
