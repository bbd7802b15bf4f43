#pragma once

// The real cuewright-inference needs real model files: these are the tiny ones the
// inference program's own tests make, wrapped in a catalogue whose digests match them.
// Header-only: users link cw_inference_testing (tests/inference) for the model makers.

#include "InferenceFixtures.h"
#include "support/LocalModelFixtures.h"

#include <QTemporaryDir>

namespace cw::test {

// Makes the tiny models of every kind (a few seconds of Python) and a SmallModels catalogue
// whose files are exactly their bytes, served from `base` + "/" + download name.
inline std::optional<SmallModels> makeTinyModels(const QUrl& base = QUrl("https://127.0.0.1/"))
{
    QTemporaryDir scratch;
    const QString paraformer = scratch.path() + "/paraformer";
    const QString zipformer = scratch.path() + "/zipformer";
    const QString embedding = scratch.path() + "/embedding";
    if (!inference_fixtures::makeSpeechModels("paraformer", paraformer)
        || !inference_fixtures::makeSpeechModels("zipformer", zipformer)
        || !inference_fixtures::makeEmbeddingModel(embedding))
        return std::nullopt;
    std::map<QString, QByteArray> bytes;
    const std::pair<LocalModelKind, QString> folders[] = {{LocalModelKind::streamingSpeech, paraformer},
                                                          {LocalModelKind::terminologySpeech, zipformer},
                                                          {LocalModelKind::embedding, embedding}};
    for (const auto& [kind, folder] : folders)
        for (const ModelDownload& d : LocalModelCatalogue::standard().entry(kind).downloads)
            bytes[d.name] = readBytes(folder + "/" + d.installedFileName());
    for (const auto& [name, content] : bytes)
        if (content.isEmpty())
            return std::nullopt;
    return SmallModels::make(base, bytes);
}

} // namespace cw::test
