#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace cw {

class AppCoordinator;
class AppUpdateController;

// What keeps updates from being checked for, downloaded or installed: listening, a running
// answer, indexing, a model download, the speech-asset download, and the question-detection
// or local runtime being installed or loaded. Replacing the program under any of them would
// cut it off mid-way. The gate answers the controller's blocking question and tells it of
// every change of these, so a refused background check runs once the work has ended.
class UpdateActivityGate : public QObject {
    Q_OBJECT

public:
    UpdateActivityGate(AppCoordinator& coordinator, AppUpdateController& updates, QObject* parent = nullptr);
    ~UpdateActivityGate() override;

    // The activity that blocks ("listening", "answer", "indexing", "model_download",
    // "speech_download", "detection_runtime", "local_runtime"), or none.
    std::optional<QString> activity() const;
    // The busy message in the interface language while something blocks.
    std::optional<QString> reason() const;

private:
    QPointer<AppCoordinator> m_coordinator;
    QPointer<AppUpdateController> m_updates;
};

} // namespace cw
