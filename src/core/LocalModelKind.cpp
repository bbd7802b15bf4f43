/*
 * Gives the display facts for each local model kind and the standard catalogue that maps a kind to
 * its folder name, installed file names and downloads. It also decides whether a folder holds a
 * complete installation. The free functions read the standard catalogue, which is built once on
 * first use. isInstalledAt compares the installed.json marker written by the installer with the
 * files on disk.
 */
#include "core/LocalModelKind.h"

#include "core/LocalModelCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace cw {

// A value outside the listed enumerators falls through to an empty string, as in the other
// switches here.
QString title(LocalModelKind kind)
{
    switch (kind) {
    case LocalModelKind::streamingSpeech: return QStringLiteral("Paraformer-zh-streaming + Silero VAD");
    case LocalModelKind::embedding: return QStringLiteral("BGE-M3 · Q8");
    case LocalModelKind::terminologySpeech: return QStringLiteral("Zipformer + Silero VAD");
    }
    return {};
}

QString downloadSize(LocalModelKind kind)
{
    switch (kind) {
    case LocalModelKind::streamingSpeech: return QStringLiteral("238 MB");
    case LocalModelKind::embedding: return QStringLiteral("635 MB");
    case LocalModelKind::terminologySpeech: return QStringLiteral("200 MB");
    }
    return {};
}

// Downloads without a known byte count add zero, so the total can be lower than the real download;
// a kind with no downloads gives 0.
qint64 estimatedDownloadBytes(LocalModelKind kind)
{
    qint64 total = 0;
    for (const ModelDownload& download : downloads(kind))
        total += download.knownByteCount().value_or(0);
    return total;
}

QString directory(LocalModelKind kind) { return LocalModelCatalogue::standard().entry(kind).directory; }
QStringList fileNames(LocalModelKind kind) { return LocalModelCatalogue::standard().entry(kind).files; }
QList<ModelDownload> downloads(LocalModelKind kind) { return LocalModelCatalogue::standard().entry(kind).downloads; }

QString inferenceMode(LocalModelKind kind)
{
    switch (kind) {
    case LocalModelKind::streamingSpeech: return QStringLiteral("paraformer");
    case LocalModelKind::embedding: return QStringLiteral("embedding");
    case LocalModelKind::terminologySpeech: return QStringLiteral("zipformer");
    }
    return {};
}

QString location(LocalModelKind kind, const QString& root)
{
    return LocalModelCatalogue::standard().location(kind, root);
}

bool isInstalled(LocalModelKind kind, const QString& root)
{
    return LocalModelCatalogue::standard().isInstalled(kind, root);
}

QString embeddingIdentity()
{
    // Only the first 12 characters of the bge digest enter the identity, so a new bge digest gives
    // a new identity.
    return QStringLiteral("local:bge-m3:q8_0:") + ModelDownload::bge().sha256.left(12) + QStringLiteral(":cls:l2:v1");
}

const LocalModelCatalogue& LocalModelCatalogue::standard()
{
    // The lambda runs once, on the first call, as the initializer of a function-local static, and
    // C++ makes that initialization thread-safe. Each files list follows the order of its
    // downloads, and the shared VAD download is installed separately into each speech kind's
    // folder.
    static const LocalModelCatalogue catalogue = [] {
        LocalModelCatalogue c;
        c.setEntry(LocalModelKind::streamingSpeech,
                   {QStringLiteral("paraformer-streaming-zh-en-int8-v1"),
                    {QStringLiteral("encoder.int8.onnx"), QStringLiteral("decoder.int8.onnx"),
                     QStringLiteral("tokens.txt"), QStringLiteral("silero_vad.onnx")},
                    {ModelDownload::paraformerEncoder(), ModelDownload::paraformerDecoder(),
                     ModelDownload::paraformerTokens(), ModelDownload::vad()}});
        c.setEntry(LocalModelKind::embedding,
                   {QStringLiteral("bge-m3-q8-v1"), {QStringLiteral("bge-m3-Q8_0.gguf")}, {ModelDownload::bge()}});
        c.setEntry(LocalModelKind::terminologySpeech,
                   {QStringLiteral("zipformer-streaming-zh-en-hotwords-v1"),
                    {QStringLiteral("encoder.int8.onnx"), QStringLiteral("decoder.onnx"),
                     QStringLiteral("joiner.int8.onnx"), QStringLiteral("tokens.txt"),
                     QStringLiteral("bpe.vocab"), QStringLiteral("silero_vad.onnx")},
                    {ModelDownload::zipEncoder(), ModelDownload::zipDecoder(), ModelDownload::zipJoiner(),
                     ModelDownload::zipTokens(), ModelDownload::zipBPE(), ModelDownload::vad()}});
        return c;
    }();
    return catalogue;
}

const LocalModelCatalogue::Entry& LocalModelCatalogue::entry(LocalModelKind kind) const
{
    // An unknown kind gets a shared empty entry instead of a new map element. Its empty files list
    // makes isInstalledAt false, and location returns the cleaned root itself.
    static const Entry empty;
    const auto it = m_entries.find(kind);
    return it == m_entries.end() ? empty : it->second;
}

void LocalModelCatalogue::setEntry(LocalModelKind kind, Entry entry) { m_entries[kind] = std::move(entry); }

QString LocalModelCatalogue::location(LocalModelKind kind, const QString& root) const
{
    // cleanPath removes doubled separators and a trailing slash: root "/data/models/" with
    // "bge-m3-q8-v1" gives "/data/models/bge-m3-q8-v1".
    return QDir::cleanPath(root + QLatin1Char('/') + entry(kind).directory);
}

bool LocalModelCatalogue::isInstalled(LocalModelKind kind, const QString& root) const
{
    return isInstalledAt(kind, location(kind, root));
}

bool LocalModelCatalogue::isInstalledAt(LocalModelKind kind, const QString& folder) const
{
    const Entry& e = entry(kind);
    // A kind with no files never counts as installed, even beside an empty marker object.
    if (e.files.isEmpty())
        return false;
    QFile file(folder + QLatin1Char('/') + kInstalledMarker);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // An unreadable file, malformed JSON or a top-level array all count as not installed.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject marker = document.object();
    QSet<QString> keys;
    for (auto it = marker.begin(); it != marker.end(); ++it) {
        // Only whole numbers are sizes; anything else makes the marker undecodable.
        if (!it.value().isDouble() || double(it.value().toInteger()) != it.value().toDouble())
            return false;
        keys.insert(it.key());
    }
    // The keys must equal the file names exactly, so an extra key or a missing one fails; repeated
    // names in files collapse into one.
    if (keys != QSet<QString>(e.files.begin(), e.files.end()))
        return false;
    for (const QString& name : e.files) {
        // A link is not a regular file, wherever it points.
        const QFileInfo info(folder + QLatin1Char('/') + name);
        // isSymLink comes first because exists and isFile follow links.
        if (info.isSymLink() || !info.exists() || !info.isFile())
            return false;
        // Only sizes are compared, and each must be positive; the digests are not read again.
        if (marker.value(name).toInteger() != info.size() || info.size() <= 0)
            return false;
    }
    return true;
}

} // namespace cw
