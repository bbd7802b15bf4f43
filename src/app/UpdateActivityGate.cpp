/*
 * Lets the update controller ask whether running work forbids an update, and tells it whenever
 * that work may have changed. The constructor installs the controller's blockingReason callback
 * and hooks nine change signals from the coordinator and its model, speech and detection managers,
 * each of which posts activityDidChange to the event loop. activity() names the first busy piece,
 * and reason() turns any of them into one localised message.
 */
#include "app/UpdateActivityGate.h"

#include "coordinator/AppCoordinator.h"
#include "core/ServiceGuide.h"
#include "detection/RuviRuntimeManager.h"
#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"
#include "updates/AppUpdateController.h"

namespace cw {

UpdateActivityGate::UpdateActivityGate(AppCoordinator& coordinator, AppUpdateController& updates, QObject* parent)
    : QObject(parent), m_coordinator(&coordinator), m_updates(&updates)
{
    // The callback holds a guarded pointer, so once the gate is gone it answers that nothing
    // blocks instead of touching a deleted object.
    updates.blockingReason = [self = QPointer(this)]() -> std::optional<QString> {
        return self ? self->reason() : std::nullopt;
    };
    // Each change reaches the controller on the next turn, once the sender has finished
    // changing its state.
    const auto follow = [this](auto* sender, auto signal) {
        connect(sender, signal, this, [this] {
            // The queued call is bound to the gate, so it is dropped if the gate is destroyed
            // first; m_updates is checked because the controller may be gone.
            QMetaObject::invokeMethod(this, [this] {
                if (m_updates)
                    m_updates->activityDidChange();
            }, Qt::QueuedConnection);
        });
    };
    follow(&coordinator, &AppCoordinator::isRunningChanged);
    follow(&coordinator, &AppCoordinator::isTransitioningChanged);
    follow(&coordinator, &AppCoordinator::answerIsRunningChanged);
    follow(&coordinator, &AppCoordinator::isIndexingChanged);
    follow(&coordinator, &AppCoordinator::speechRuntimeChanged);
    follow(&coordinator, &AppCoordinator::isPreparingRetrievalChanged);
    follow(&coordinator.localModels(), &LocalModelManager::downloadingChanged);
    follow(&coordinator.appleSpeech(), &AppleSpeechManager::busyChanged);
    follow(&coordinator.ruvi(), &RuviRuntimeManager::stateChanged);
}

UpdateActivityGate::~UpdateActivityGate()
{
    // Leaves the controller a callback that never blocks, so its checks go on after the gate is
    // gone.
    if (m_updates)
        m_updates->blockingReason = [] { return std::optional<QString>(); };
}

std::optional<QString> UpdateActivityGate::activity() const
{
    if (!m_coordinator)
        return std::nullopt;
    const AppCoordinator& c = *m_coordinator;
    // The first busy state in this order wins: listening while indexing reports "listening".
    if (c.isRunning() || c.isTransitioning())
        return QStringLiteral("listening");
    if (c.answerIsRunning())
        return QStringLiteral("answer");
    if (c.isIndexing())
        return QStringLiteral("indexing");
    if (c.localModels().downloading())
        return QStringLiteral("model_download");
    if (c.appleSpeech().busy())
        return QStringLiteral("speech_download");
    if (c.ruvi().isBusy())
        return QStringLiteral("detection_runtime");
    if (c.speechRuntime() == CapabilityRuntimeState::loading || c.isPreparingRetrieval())
        return QStringLiteral("local_runtime");
    return std::nullopt;
}

std::optional<QString> UpdateActivityGate::reason() const
{
    if (!activity())
        return std::nullopt;
    return ServiceGuide::text(QStringLiteral("Finish listening, indexing, or preparing models before checking for updates."),
                              QStringLiteral("请先结束监听、资料索引或模型准备，再检查更新。"),
                              m_coordinator->settings().language);
}

} // namespace cw
