/*
 * Holds the fixed catalogue of downloadable model files and the hashing that checks them. Each
 * catalogue accessor builds its entry once through make into a function-local static and returns a
 * reference, so entries live for the whole program and compare by value. kKnownSizes pairs a
 * digest with a byte count, which knownByteCount looks up by the entry's sha256. verify streams
 * the file through sha256OfFile and compares the lowercase hex result with the stored digest.
 */
#include "core/ModelDownload.h"

#include "core/Sha256.h"
#include "core/SidekinError.h"
#include "support/CancelledError.h"
#include "support/SystemError.h"

#include <QFile>

#include <array>

namespace cw {

namespace {

// Hashing reads 1 MiB per pass, so memory use stays flat however large the file is.
constexpr qint64 kBlockSize = 1024 * 1024;

// Both bases end in a slash and pin a fixed revision, so a remote file name is simply appended.
const QString kParaformerBase = QStringLiteral(
    "https://huggingface.co/csukuangfj/sherpa-onnx-streaming-paraformer-bilingual-zh-en/resolve/"
    "8e40c43232a1c5c66c82111efc5820d3accca11b/");
const QString kZipformerBase = QStringLiteral(
    "https://huggingface.co/csukuangfj/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20/resolve/"
    "98590b7ed6443e77b714204da2757d75e1a642f4/");

// Sizes are keyed by digest, not by name, so a size only applies to the exact file content it
// belongs to.
struct KnownSize {
    const char* sha256;
    qint64 bytes;
};

constexpr std::array kKnownSizes{
    KnownSize{"81a70226a8934e6ed92aa1d4fc486b428b5398e2f2619ed4897b7294cab90e9a", 165462184},
    KnownSize{"f3cca9f77bb9d93c8fcbfb63ae617b6b1ee96818df3aa3b151c40658fe38594f", 71664561},
    KnownSize{"59aba8873a2ed1e122c25fee421e25f283b63290efbde85c1f01a853d83cb6e6", 75756},
    KnownSize{"9e2449e1087496d8d4caba907f23e0bd3f78d91fa552479bb9c23ac09cbb1fd6", 643854},
    KnownSize{"950f4a8e5e19477a6d3c26d2f162233c20002c601f75e4b002e3239997821167", 634553760},
    KnownSize{"8fa764187a261844f859d7143ebaa563af5d10adfece4c18a8f414c88cba2a9b", 181895032},
    KnownSize{"2e3b5ec371f8899ee6acd829fd753ba45772df57a91bdf37cde3136354e7db7d", 13876452},
    KnownSize{"1ed689c5ed19dbaa725d9d191bb4822b5f4855a39e1ffd28cbc1f340d25b2ee0", 3228404},
    KnownSize{"a8e0e4ec53810e433789b54a5c0134a7eaa2ffca595a6334d54c00da858841d3", 56317},
    KnownSize{"d0b642f3a2eacd5fadefdeff9e0e1358cab729647cbb7fe58cf738e1f7407029", 12564},
};

// Fills the aggregate in member order. ossObjectKey is always left empty here, so ossKey falls
// back to "local/" plus name; mirrors defaults to none.
ModelDownload make(QString url, const char* sha256, QString name, std::optional<QString> installedName,
                   bool onDistribution, QList<QUrl> mirrors = {})
{
    return ModelDownload{QUrl(url), QString::fromLatin1(sha256), std::move(name), std::move(installedName),
                         std::nullopt, onDistribution, std::move(mirrors)};
}

// The first four Zipformer files. No second host is known to publish them: their sources
// are the pinned address and its public mirror.
ModelDownload zipformerFile(const QString& remote, const char* sha256, QString name, QString installedName)
{
    return make(kZipformerBase + remote, sha256, std::move(name), std::move(installedName), false);
}

} // namespace

QString ModelDownload::ossKey() const
{
    return ossObjectKey.value_or(QStringLiteral("local/") + name);
}

std::optional<qint64> ModelDownload::knownByteCount() const
{
    // The digest is compared as Latin-1 bytes against the table's C strings, so case must match
    // exactly. A digest not in the table gives nullopt.
    const QByteArray digest = sha256.toLatin1();
    for (const auto& known : kKnownSizes)
        if (digest == known.sha256)
            return known.bytes;
    return std::nullopt;
}

QString ModelDownload::sha256OfFile(const QString& path, const CancelToken& token)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(file.errorString());
    Sha256 hash;
    // The buffer is allocated once and reused. Only the first `read` bytes of each pass are
    // hashed, which matters for the last, short block.
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(block.data(), kBlockSize);
        if (read < 0)
            throw SystemError(file.errorString());
        if (read == 0)
            break;
        // Cancellation is checked after each successful read and before hashing it. A cancelled
        // token therefore stops within one block and throws instead of returning a partial digest.
        throwIfCancelled(token);
        hash.addData(QByteArrayView(block.constData(), read));
    }
    return hash.hexResult();
}

void ModelDownload::verify(const QString& path, const CancelToken& token) const
{
    // Plain string equality, so this relies on the stored digest being lowercase, as the field's
    // rule requires.
    if (sha256OfFile(path, token) != sha256)
        throw SidekinError(kModelVerificationFailed);
}

const ModelDownload& ModelDownload::paraformerEncoder()
{
    // Built on first call. The URL is the pinned base plus the remote name; the file is staged as
    // paraformer-encoder.int8.onnx and installed as encoder.int8.onnx.
    static const ModelDownload entry = make(kParaformerBase + QStringLiteral("encoder.int8.onnx"),
        "81a70226a8934e6ed92aa1d4fc486b428b5398e2f2619ed4897b7294cab90e9a",
        QStringLiteral("paraformer-encoder.int8.onnx"), QStringLiteral("encoder.int8.onnx"), true);
    return entry;
}

const ModelDownload& ModelDownload::paraformerDecoder()
{
    static const ModelDownload entry = make(kParaformerBase + QStringLiteral("decoder.int8.onnx"),
        "f3cca9f77bb9d93c8fcbfb63ae617b6b1ee96818df3aa3b151c40658fe38594f",
        QStringLiteral("paraformer-decoder.int8.onnx"), QStringLiteral("decoder.int8.onnx"), true);
    return entry;
}

const ModelDownload& ModelDownload::paraformerTokens()
{
    static const ModelDownload entry = make(kParaformerBase + QStringLiteral("tokens.txt"),
        "59aba8873a2ed1e122c25fee421e25f283b63290efbde85c1f01a853d83cb6e6",
        QStringLiteral("paraformer-tokens.txt"), QStringLiteral("tokens.txt"), true);
    return entry;
}

const ModelDownload& ModelDownload::vad()
{
    // No installed name, so installedFileName falls back to name, silero_vad.onnx.
    static const ModelDownload entry =
        make(QStringLiteral("https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx"),
             "9e2449e1087496d8d4caba907f23e0bd3f78d91fa552479bb9c23ac09cbb1fd6",
             QStringLiteral("silero_vad.onnx"), std::nullopt, true);
    return entry;
}

const ModelDownload& ModelDownload::bge()
{
    // The only entry given a mirror list: one extra address beside the primary.
    static const ModelDownload entry = make(
        QStringLiteral("https://huggingface.co/gpustack/bge-m3-GGUF/resolve/"
                       "2d48f1737679ad900d5c26c5aad5410e9c70fdca/bge-m3-Q8_0.gguf"),
        "950f4a8e5e19477a6d3c26d2f162233c20002c601f75e4b002e3239997821167",
        QStringLiteral("bge-m3-Q8_0.gguf"), std::nullopt, true,
        {QUrl(QStringLiteral("https://www.modelscope.cn/models/gpustack/bge-m3-GGUF/resolve/master/bge-m3-Q8_0.gguf"))});
    return entry;
}

const ModelDownload& ModelDownload::zipEncoder()
{
    static const ModelDownload entry = zipformerFile(QStringLiteral("encoder-epoch-99-avg-1.int8.onnx"),
        "8fa764187a261844f859d7143ebaa563af5d10adfece4c18a8f414c88cba2a9b",
        QStringLiteral("zipformer-encoder-epoch-99-avg-1.int8.onnx"), QStringLiteral("encoder.int8.onnx"));
    return entry;
}

const ModelDownload& ModelDownload::zipDecoder()
{
    static const ModelDownload entry = zipformerFile(QStringLiteral("decoder-epoch-99-avg-1.onnx"),
        "2e3b5ec371f8899ee6acd829fd753ba45772df57a91bdf37cde3136354e7db7d",
        QStringLiteral("zipformer-decoder-epoch-99-avg-1.onnx"), QStringLiteral("decoder.onnx"));
    return entry;
}

const ModelDownload& ModelDownload::zipJoiner()
{
    static const ModelDownload entry = zipformerFile(QStringLiteral("joiner-epoch-99-avg-1.int8.onnx"),
        "1ed689c5ed19dbaa725d9d191bb4822b5f4855a39e1ffd28cbc1f340d25b2ee0",
        QStringLiteral("zipformer-joiner-epoch-99-avg-1.int8.onnx"), QStringLiteral("joiner.int8.onnx"));
    return entry;
}

const ModelDownload& ModelDownload::zipTokens()
{
    static const ModelDownload entry = zipformerFile(QStringLiteral("tokens.txt"),
        "a8e0e4ec53810e433789b54a5c0134a7eaa2ffca595a6334d54c00da858841d3",
        QStringLiteral("zipformer-tokens.txt"), QStringLiteral("tokens.txt"));
    return entry;
}

const ModelDownload& ModelDownload::zipBPE()
{
    // Built with make directly instead of zipformerFile, but with the same base and the same
    // off-distribution flag.
    static const ModelDownload entry = make(kZipformerBase + QStringLiteral("bpe.vocab"),
        "d0b642f3a2eacd5fadefdeff9e0e1358cab729647cbb7fe58cf738e1f7407029",
        QStringLiteral("zipformer-bpe.vocab"), QStringLiteral("bpe.vocab"), false);
    return entry;
}

} // namespace cw
