/*
 * Checks the ordered list of download addresses that LocalModelInstaller::candidateURLs builds
 * from a ModelDownload and an optional distribution base. A table-driven case passes hand-built
 * downloads through candidateURLs and compares the fully encoded strings. The rows cover the
 * distribution address, listed mirrors, mirrors derived from the host, de-duplication, and the
 * primary address that ends every list. A second case runs the catalogue's built-in entries with
 * no base and checks that each address stays on a fixed set of hosts.
 */
#include "core/LocalModelInstaller.h"
#include "core/ModelDownload.h"

#include <QTest>

using namespace cw;

// QTest::addColumn and QFETCH store column values in QVariant, so the optional URL type needs a
// registered metatype.
Q_DECLARE_METATYPE(std::optional<QUrl>)

// The order of sources decides which host a user's download comes from; a duplicate or a
// lost primary address would waste or break a download.
class ModelDownloadSourcesTest : public QObject {
    Q_OBJECT
private:
    // Builds a download in which only the primary address, the distribution flag, the listed
    // mirrors and the object key vary. The other fields are fixed, so rows differ only in what
    // decides the order.
    static ModelDownload item(const QString& url, bool onDistribution, const QStringList& mirrors = {},
                              std::optional<QString> key = std::nullopt)
    {
        QList<QUrl> urls;
        for (const QString& m : mirrors)
            urls << QUrl(m);
        return ModelDownload{QUrl(url), QString(64, 'a'), "file.bin", std::nullopt, key, onDistribution, urls};
    }

private Q_SLOTS:
    void candidateOrder_data()
    {
        QTest::addColumn<ModelDownload>("download");
        QTest::addColumn<std::optional<QUrl>>("base");
        QTest::addColumn<QStringList>("expected");

        const std::optional<QUrl> base = QUrl("https://dist.example/models/resolve/v1");
        const QString hf = "https://huggingface.co/org/repo/resolve/abc/file.bin";
        QTest::newRow("distribution, host mirror, primary")
            << item(hf, true) << base
            << QStringList{"https://dist.example/models/resolve/v1/local/file.bin",
                           "https://hf-mirror.com/org/repo/resolve/abc/file.bin", hf};
        // Without a base no distribution address can be formed, so the list starts at the derived
        // mirror even though the download is on the distribution.
        QTest::newRow("no base") << item(hf, true) << std::optional<QUrl>()
                                 << QStringList{"https://hf-mirror.com/org/repo/resolve/abc/file.bin", hf};
        // With the flag false the base adds nothing, and listed mirrors go ahead of the derived
        // host mirror.
        QTest::newRow("not on distribution") << item(hf, false, {"https://m.example/file.bin"}) << base
                                             << QStringList{"https://m.example/file.bin",
                                                            "https://hf-mirror.com/org/repo/resolve/abc/file.bin", hf};
        QTest::newRow("messy object key") << item("https://other.example/f", true, {}, "//deep//path/f.bin/") << base
                                          << QStringList{"https://dist.example/models/resolve/v1/deep/path/f.bin",
                                                         "https://other.example/f"};
        // The primary also appears as a listed mirror, so it keeps that early position and is not
        // repeated at the end. The derived mirror, which comes before the primary, therefore ends
        // up last.
        QTest::newRow("mirror equal to primary keeps its early place")
            << item(hf, false, {"https://m.example/f", hf}) << base
            << QStringList{"https://m.example/f", hf, "https://hf-mirror.com/org/repo/resolve/abc/file.bin"};
        // Host matching ignores case, the primary comes back with a lowercase host, and the
        // derived mirror keeps the query string.
        QTest::newRow("capitalised host, query kept")
            << item("https://HuggingFace.CO/org/repo/resolve/abc/file.bin?download=true", false) << base
            << QStringList{"https://hf-mirror.com/org/repo/resolve/abc/file.bin?download=true",
                           "https://huggingface.co/org/repo/resolve/abc/file.bin?download=true"};
        // Derived mirrors require https, but the distribution address and listed mirrors are still
        // kept for a plain http primary.
        QTest::newRow("plain http gets no mirrors")
            << item("http://huggingface.co/org/repo/file.bin", true, {"https://m.example/f"}) << base
            << QStringList{"https://dist.example/models/resolve/v1/local/file.bin", "https://m.example/f",
                           "http://huggingface.co/org/repo/file.bin"};
        // A github.com path outside /releases/download/ gets no proxies.
        QTest::newRow("release host outside releases")
            << item("https://github.com/k2-fsa/sherpa-onnx/raw/main/x.onnx", false) << base
            << QStringList{"https://github.com/k2-fsa/sherpa-onnx/raw/main/x.onnx"};
        const QString vad = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx";
        // Each proxy is the whole original address, query included, appended after the proxy host.
        QTest::newRow("release asset: three proxies")
            << item(vad, false) << base
            << QStringList{"https://gh-proxy.com/" + vad, "https://hk.gh-proxy.com/" + vad, "https://ghfast.top/" + vad,
                           vad};
        const QString py = "https://github.com/astral-sh/python-build-standalone/releases/download/20250101/"
                           "cpython-3.12.8.tar.gz?x=1";
        QTest::newRow("python runtime: university mirrors first")
            << item(py, false, {"https://m.example/py.tar.gz"}) << base
            << QStringList{"https://m.example/py.tar.gz",
                           "https://mirrors.tuna.tsinghua.edu.cn/github-release/astral-sh/python-build-standalone/"
                           "20250101/cpython-3.12.8.tar.gz?x=1",
                           "https://mirror.nju.edu.cn/github-release/astral-sh/python-build-standalone/"
                           "20250101/cpython-3.12.8.tar.gz?x=1",
                           "https://gh-proxy.com/" + py, "https://hk.gh-proxy.com/" + py, "https://ghfast.top/" + py, py};
        const QString archive = "https://codeload.github.com/o/r/tar.gz/refs/tags/v1";
        // codeload.github.com archives get only the hk.gh-proxy.com prefix, not the other two
        // proxies.
        QTest::newRow("source archive: one proxy")
            << item(archive, false) << base << QStringList{"https://hk.gh-proxy.com/" + archive, archive};
        // Host rules apply to the primary only: listed mirrors that are themselves Hugging Face or
        // release addresses add no mirrors of their own.
        QTest::newRow("mirrors add no mirrors of their own")
            << item("https://other.example/f", false, {hf, vad}) << base
            << QStringList{hf, vad, "https://other.example/f"};
    }

    void candidateOrder()
    {
        QFETCH(ModelDownload, download);
        QFETCH(std::optional<QUrl>, base);
        QFETCH(QStringList, expected);
        QStringList actual;
        for (const QUrl& url : LocalModelInstaller::candidateURLs(download, base))
            actual << url.toString(QUrl::FullyEncoded);
        QCOMPARE(actual, expected);
    }

    void realCatalogueEntriesUseOnlyPublishedSources()
    {
        // A source that does not exist costs every user a failed attempt (and a "trying next
        // source" line) on every download: without a distribution of the user's own, only
        // the published addresses and the public mirrors derived from them are tried.
        const std::optional<QUrl> none;
        // These are all the hosts a catalogue entry may produce without a base: the primary hosts,
        // their derived mirrors, the proxies and the one listed mirror host.
        const QStringList hosts{"huggingface.co", "hf-mirror.com", "www.modelscope.cn", "github.com",
                                "gh-proxy.com", "hk.gh-proxy.com", "ghfast.top"};
        const QList<ModelDownload> catalogue{
            ModelDownload::paraformerEncoder(), ModelDownload::paraformerDecoder(), ModelDownload::paraformerTokens(),
            ModelDownload::vad(), ModelDownload::bge(), ModelDownload::zipEncoder(), ModelDownload::zipDecoder(),
            ModelDownload::zipJoiner(), ModelDownload::zipTokens(), ModelDownload::zipBPE()};
        for (const ModelDownload& download : catalogue) {
            const QList<QUrl> sources = LocalModelInstaller::candidateURLs(download, none);
            // Whatever comes first, the published primary address is the last address tried.
            QCOMPARE(sources.last(), download.url);
            for (const QUrl& url : sources) {
                QVERIFY2(hosts.contains(url.host()), qPrintable(url.toString()));
                // The only modelscope address allowed is this exact BGE-M3 file path.
                if (url.host() == "www.modelscope.cn")
                    QCOMPARE(url.path(), QStringLiteral("/models/gpustack/bge-m3-GGUF/resolve/master/bge-m3-Q8_0.gguf"));
            }
        }
        // The zipformer encoder has no listed mirrors, so only the derived mirror, with the same
        // path, comes before its primary.
        const auto zip = LocalModelInstaller::candidateURLs(ModelDownload::zipEncoder(), none);
        QCOMPARE(zip.size(), 2);
        QCOMPARE(zip[0].host(), QStringLiteral("hf-mirror.com"));
        QCOMPARE(zip[0].path(), ModelDownload::zipEncoder().url.path());
        // For BGE-M3 the listed mirror comes first, then the derived mirror, then the primary.
        const auto bge = LocalModelInstaller::candidateURLs(ModelDownload::bge(), none);
        QCOMPARE(bge.size(), 3);
        QCOMPARE(bge[0], ModelDownload::bge().mirrors.first());
        QCOMPARE(bge[1].host(), QStringLiteral("hf-mirror.com"));

        // A distribution the user hosts still comes first.
        const auto own = LocalModelInstaller::candidateURLs(ModelDownload::bge(), QUrl("https://models.example/v1"));
        QCOMPARE(own.size(), 4);
        QCOMPARE(own[0], QUrl("https://models.example/v1/local/bge-m3-Q8_0.gguf"));
    }
};

QTEST_GUILESS_MAIN(ModelDownloadSourcesTest)
#include "tst_modeldownloadsources.moc"
