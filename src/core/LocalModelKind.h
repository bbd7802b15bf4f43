#pragma once

#include "core/ModelDownload.h"
#include "support/RawEnum.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cw {

// One downloadable local model.
enum class LocalModelKind { streamingSpeech, embedding, terminologySpeech };

template <>
struct RawValues<LocalModelKind> {
    static constexpr std::array table{
        std::pair{LocalModelKind::streamingSpeech, std::string_view("streamingSpeech")},
        std::pair{LocalModelKind::embedding, std::string_view("embedding")},
        std::pair{LocalModelKind::terminologySpeech, std::string_view("terminologySpeech")},
    };
};

// What the settings and the setup guide show for a kind.
QString title(LocalModelKind kind);
QString downloadSize(LocalModelKind kind);
// The sum of the known sizes of the kind's downloads.
qint64 estimatedDownloadBytes(LocalModelKind kind);

// The installed folder's name below the models root.
QString directory(LocalModelKind kind);
// Installed file names; the n-th download is installed as the n-th file.
QStringList fileNames(LocalModelKind kind);
QList<ModelDownload> downloads(LocalModelKind kind);
// The mode in which cuewright-inference serves the kind.
QString inferenceMode(LocalModelKind kind);

// root + "/" + directory(kind)
QString location(LocalModelKind kind, const QString& root);
// Whether the kind's "installed.json" marker matches its files on disk (sizes only; the
// digests were checked at installation). Never fails.
bool isInstalled(LocalModelKind kind, const QString& root);

// "local:bge-m3:q8_0:" + the first 12 hex digits of the bge digest + ":cls:l2:v1": the
// identity stored with every vector the local embedder makes.
QString embeddingIdentity();

inline const QString kInstalledMarker = QStringLiteral("installed.json");

} // namespace cw
