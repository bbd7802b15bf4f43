#pragma once

#include "core/LocalModelCatalogue.h"
#include "core/LocalModelHealth.h"
#include "core/LocalModelKind.h"
#include "providers/LocalInferenceWorker.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace cw {

// Whether a downloaded model works on this machine now: every file is hashed against its
// digest again, then a fresh cuewright-inference child answers one test request (a short
// sentence to embed, or one second of silence). Every outcome is a LocalModelHealth; only
// cancellation is thrown.
class LocalModelSelfCheck {
public:
    // `executable` empty: the worker's default program. `journal` empty: the worker's default.
    static QCoro::Task<LocalModelHealth> run(LocalModelKind kind, QString root, QString executable = {},
                                             CancelToken token = {},
                                             LocalModelCatalogue catalogue = LocalModelCatalogue::standard(),
                                             std::shared_ptr<Clock> clock = Clock::system(),
                                             LocalInferenceWorker::Journal journal = {});

    // A unit vector of 1024 finite numbers (squares summing to 1 within 0.01).
    static bool acceptsEmbedding(const QJsonObject& reply);
    // "segments" an array and "partial" a text.
    static bool acceptsSpeech(const QJsonObject& reply);
    // The stage a worker failure code belongs to.
    static LocalModelHealth::Stage stageFor(const QString& failureCode);
};

} // namespace cw
