/*
 * Tests the table of local models and the code that reads it. The table holds, for each kind, its
 * title, folder, sizes, file list and the downloads those files come from. isInstalled judges a
 * folder by its installed.json marker, which maps file names to byte sizes, against the files on
 * disk. ModelDownload::verify checks a file's whole digest. ModelDistribution::baseURL reads an
 * optional base URL from a JSON settings file in the app's data folder. SmallModels installs tiny
 * fake models directly, so no network is needed, and TempHome gives baseURL a private home folder
 * that holds only the files each test writes.
 */
#include "core/LocalModelCatalogue.h"
#include "core/LocalModelKind.h"
#include "core/ModelDistribution.h"
#include "core/ModelDownload.h"
#include "core/SidekinError.h"
#include "support/CancelledError.h"
#include "support/LocalModelFixtures.h"
#include "support/SystemError.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;
using namespace cw::test;

// The catalogue is what downloads are checked against: a wrong digest, size or name here
// means a model that never installs, or one installed under the wrong file name.
class LocalModelCatalogueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kindsDescribeTheirModels()
    {
        // Titles, folder names, size labels, byte estimates and inference modes are all pinned as
        // literals, and the byte estimates are compared exactly, so any change to a download's
        // known size must be repeated here.
        QCOMPARE(title(LocalModelKind::streamingSpeech), QStringLiteral("Paraformer-zh-streaming + Silero VAD"));
        QCOMPARE(title(LocalModelKind::embedding), QStringLiteral("BGE-M3 · Q8"));
        QCOMPARE(title(LocalModelKind::terminologySpeech), QStringLiteral("Zipformer + Silero VAD"));
        QCOMPARE(directory(LocalModelKind::streamingSpeech), QStringLiteral("paraformer-streaming-zh-en-int8-v1"));
        QCOMPARE(directory(LocalModelKind::embedding), QStringLiteral("bge-m3-q8-v1"));
        QCOMPARE(directory(LocalModelKind::terminologySpeech), QStringLiteral("zipformer-streaming-zh-en-hotwords-v1"));
        QCOMPARE(downloadSize(LocalModelKind::embedding), QStringLiteral("635 MB"));
        QCOMPARE(estimatedDownloadBytes(LocalModelKind::streamingSpeech), qint64(237846355));
        QCOMPARE(estimatedDownloadBytes(LocalModelKind::embedding), qint64(634553760));
        QCOMPARE(estimatedDownloadBytes(LocalModelKind::terminologySpeech), qint64(199712623));
        QCOMPARE(inferenceMode(LocalModelKind::streamingSpeech), QStringLiteral("paraformer"));
        QCOMPARE(inferenceMode(LocalModelKind::terminologySpeech), QStringLiteral("zipformer"));
        // Order matters as well as content: downloadsMatchTheInstalledFiles pairs
        // downloads(kind)[i] with fileNames(kind)[i] by index.
        QCOMPARE(fileNames(LocalModelKind::terminologySpeech),
                 (QStringList{"encoder.int8.onnx", "decoder.onnx", "joiner.int8.onnx", "tokens.txt", "bpe.vocab",
                              "silero_vad.onnx"}));
        // The identity is compared as one literal, so changing any of its colon-separated parts
        // breaks this check.
        QCOMPARE(embeddingIdentity(), QStringLiteral("local:bge-m3:q8_0:950f4a8e5e19:cls:l2:v1"));
        // location joins the given root and the kind's directory with a single slash and adds
        // nothing else.
        QCOMPARE(location(LocalModelKind::embedding, "/m/Models"), QStringLiteral("/m/Models/bge-m3-q8-v1"));
    }

    void downloadsMatchTheInstalledFiles()
    {
        // Walks every kind through allCases, checks each download against the installed file name
        // at the same index, and counts both all entries and distinct download names.
        QSet<QString> names;
        int total = 0;
        for (LocalModelKind kind : allCases<LocalModelKind>()) {
            const QList<ModelDownload> list = downloads(kind);
            QCOMPARE(list.size(), fileNames(kind).size());
            for (qsizetype i = 0; i < list.size(); ++i) {
                const ModelDownload& d = list[i];
                QCOMPARE(d.installedFileName(), fileNames(kind)[i]);
                // Every entry needs an https URL, a 64-character lowercase hex digest and a known
                // byte count. The name goes into the failure message, so a missing count points
                // straight at its entry.
                QCOMPARE(d.url.scheme(), QStringLiteral("https"));
                QCOMPARE(d.sha256.size(), 64);
                QCOMPARE(d.sha256, d.sha256.toLower());
                QVERIFY2(d.knownByteCount().has_value(), qPrintable(d.name));
                // No entry sets ossObjectKey, so ossKey falls back to the local/ prefix plus the
                // download name.
                QVERIFY(!d.ossObjectKey);
                QCOMPARE(d.ossKey(), QStringLiteral("local/") + d.name);
                names.insert(d.name);
                ++total;
            }
        }
        // vad is shared by both speech kinds: ten distinct files in eleven places.
        QCOMPARE(total, 11);
        QCOMPARE(names.size(), 10);
        // Embedding has a single download, so bge's known count equals embedding's
        // estimatedDownloadBytes checked above.
        QCOMPARE(ModelDownload::bge().knownByteCount(), std::optional<qint64>(634553760));
        QCOMPARE(ModelDownload::bge().mirrors.size(), 1);
        QVERIFY(ModelDownload::zipEncoder().mirrors.isEmpty()); // no second host is known to publish it
        QVERIFY(ModelDownload::zipBPE().mirrors.isEmpty());
        // availableOnDistribution is set per file: zipDecoder has it off and vad has it on.
        QVERIFY(!ModelDownload::zipDecoder().availableOnDistribution);
        QVERIFY(ModelDownload::vad().availableOnDistribution);

        // Only sha256 changes here while the name and URL stay the same, yet knownByteCount
        // becomes empty, so the known size is tied to the exact digest.
        ModelDownload outside = ModelDownload::bge();
        outside.sha256 = sha256Hex("something else");
        QVERIFY(!outside.knownByteCount());
    }

    void installedTestReadsMarkerAndSizes_data()
    {
        // Each row names one way to damage a freshly installed streaming-speech folder, and only
        // the undamaged row stays installed. Changes to installed.json are made on the parsed
        // object before it is written back; changes to tokens.txt come after.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("installed");
        QTest::newRow("intact") << "" << true;
        QTest::newRow("size differs from marker") << "size" << false;
        QTest::newRow("marker has an extra key") << "extra" << false;
        QTest::newRow("marker lacks a file") << "lacks" << false;
        QTest::newRow("empty file") << "empty" << false;
        QTest::newRow("folder instead of file") << "folder" << false;
        QTest::newRow("link instead of file") << "link" << false;
        QTest::newRow("file missing") << "missing" << false;
        QTest::newRow("no marker") << "nomarker" << false;
        QTest::newRow("corrupt marker") << "corrupt" << false;
        QTest::newRow("size written as text") << "textsize" << false;
    }

    void installedTestReadsMarkerAndSizes()
    {
        QFETCH(QString, damage);
        QFETCH(bool, installed);
        QTemporaryDir root;
        const SmallModels models = SmallModels::make(QUrl("https://127.0.0.1/"));
        const LocalModelKind kind = LocalModelKind::streamingSpeech;
        models.installDirectly(kind, root.path());
        const QString folder = models.catalogue.location(kind, root.path());
        const QString marker = folder + "/installed.json";
        // The marker is edited as a JSON object whose values are byte sizes, so the damage rows
        // can alter one key without touching the others.
        QJsonObject object = QJsonDocument::fromJson(readBytes(marker)).object();
        if (damage == "size")
            object["tokens.txt"] = object["tokens.txt"].toInteger() + 1;
        else if (damage == "extra")
            object["notes.txt"] = 3;
        else if (damage == "lacks")
            object.remove("tokens.txt");
        else if (damage == "textsize")
            object["tokens.txt"] = QString::number(object["tokens.txt"].toInteger());
        // The marker is written back for every row, including intact, so re-serialising an
        // unchanged marker must not by itself make the folder look uninstalled.
        writeBytes(marker, QJsonDocument(object).toJson());
        const QString tokens = folder + "/tokens.txt";
        // Marker and file are made to agree on size 0, so this row proves a zero-length file is
        // refused on its own and not through a size mismatch.
        if (damage == "empty") {
            writeBytes(tokens, {});
            object["tokens.txt"] = 0;
            writeBytes(marker, QJsonDocument(object).toJson());
        } else if (damage == "folder") {
            QFile::remove(tokens);
            // A directory now sits at the file's path, so a check that looks only at whether the
            // name exists would wrongly pass.
            QDir().mkpath(tokens);
        } else if (damage == "link") {
            // The link points to a byte-identical copy, so the only reason the check can fail is
            // that tokens.txt is a symlink.
            const QByteArray bytes = readBytes(tokens);
            writeBytes(root.path() + "/elsewhere.txt", bytes);
            QFile::remove(tokens);
            QVERIFY(QFile::link(root.path() + "/elsewhere.txt", tokens));
        } else if (damage == "missing") {
            QFile::remove(tokens);
        } else if (damage == "nomarker") {
            QFile::remove(marker);
        } else if (damage == "corrupt") {
            // A truncated JSON document: a marker that fails to parse must count as not installed
            // rather than throw.
            writeBytes(marker, "{\"tokens.txt\": ");
        }
        QCOMPARE(models.catalogue.isInstalled(kind, root.path()), installed);
        // The other kinds were never installed.
        QVERIFY(!models.catalogue.isInstalled(LocalModelKind::embedding, root.path()));
    }

    void verifyComparesTheWholeFileDigest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("model.bin");
        // Bigger than one read block, so the digest must cover every block.
        QByteArray bytes(3 * 1024 * 1024 + 17, 'x');
        // A single differing byte well past the first block makes the content non-uniform, so a
        // digest over only some blocks, or one block repeated, would not match the full-file
        // digest.
        bytes[2 * 1024 * 1024 + 5] = 'y';
        QVERIFY(writeBytes(path, bytes));
        ModelDownload download = ModelDownload::bge();
        download.sha256 = sha256Hex(bytes);
        download.verify(path);

        // The digest of the file minus its last byte must be rejected with the user-facing
        // message, and the file on disk must be left exactly as it was.
        download.sha256 = sha256Hex(bytes.left(bytes.size() - 1));
        try {
            download.verify(path);
            QFAIL("a wrong digest was accepted");
        } catch (const SidekinError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Model verification failed. Download it again; the previous model was preserved."));
        }
        QCOMPARE(readBytes(path), bytes);

        // A zero-length file passes when the expected digest is that of empty input.
        QVERIFY(writeBytes(path, {}));
        download.sha256 = sha256Hex({});
        download.verify(path);

        // A missing file surfaces as SystemError, not as the verification SidekinError above.
        QVERIFY_THROWS_EXCEPTION(SystemError, download.verify(dir.filePath("absent.bin")));
        // The token is cancelled before the call, so verify must throw CancelledError even though
        // the digest would match.
        CancelToken cancelled;
        cancelled.cancel();
        QVERIFY(writeBytes(path, "abc"));
        download.sha256 = sha256Hex("abc");
        QVERIFY_THROWS_EXCEPTION(CancelledError, download.verify(path, cancelled));
    }

    void distributionBaseAcceptsOnlyCleanHttps_data()
    {
        // Each row gives the raw contents of model-distribution.json and the expected base URL; a
        // null QByteArray means the file is never written.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("no file") << QByteArray() << "";
        QTest::newRow("model scope") << QByteArray("{\"modelScopeBaseURL\":\"https://models.example/base\"}")
                                     << "https://models.example/base";
        QTest::newRow("oss only") << QByteArray("{\"ossBaseURL\":\"https://oss.example/x/\",\"other\":1}")
                                  << "https://oss.example/x/";
        // When both keys are present, modelScopeBaseURL is used and ossBaseURL is ignored.
        QTest::newRow("model scope wins") << QByteArray("{\"modelScopeBaseURL\":\"https://a.example\",\"ossBaseURL\":\"https://b.example\"}")
                                          << "https://a.example";
        // The URL is rejected if it is not https or carries a query, a fragment or user info, and
        // no row falls back to a default after a rejection.
        QTest::newRow("http") << QByteArray("{\"modelScopeBaseURL\":\"http://a.example\"}") << "";
        QTest::newRow("query") << QByteArray("{\"modelScopeBaseURL\":\"https://a.example/?k=1\"}") << "";
        QTest::newRow("fragment") << QByteArray("{\"modelScopeBaseURL\":\"https://a.example/#f\"}") << "";
        QTest::newRow("user") << QByteArray("{\"modelScopeBaseURL\":\"https://me:pw@a.example/\"}") << "";
        // An invalid modelScopeBaseURL does not fall through to a valid ossBaseURL; the result is
        // empty.
        QTest::newRow("invalid model scope beside valid oss")
            << QByteArray("{\"modelScopeBaseURL\":\"ftp://a.example\",\"ossBaseURL\":\"https://b.example\"}") << "";
        QTest::newRow("not json") << QByteArray("https://a.example") << "";
        QTest::newRow("neither key") << QByteArray("{\"base\":\"https://a.example\"}") << "";
    }

    void distributionBaseAcceptsOnlyCleanHttps()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        TempHome home;
        AppPaths::Inputs inputs;
        inputs.applicationSupport = home.dataHome();
        inputs.bundleIdentifier = "com.cuewright.app";
        if (!file.isNull())
            QVERIFY(writeBytes(home.dataHome() + "/Cuewright/model-distribution.json", file));
        // No made-up default: without a usable setting only the published sources are tried.
        const auto base = ModelDistribution::baseURL(inputs);
        // An empty expected string maps to an empty optional, so rows can express "no base"
        // without a separate column.
        QCOMPARE(base, expected.isEmpty() ? std::optional<QUrl>() : std::optional(QUrl(expected)));
    }

    void developmentBuildReadsOnlyItsOwnOverride()
    {
        // With a development bundle identifier, baseURL ignores both the release settings file and
        // the Mock folder's file, and reads only the one in the Development subfolder.
        TempHome home;
        AppPaths::Inputs inputs;
        inputs.applicationSupport = home.dataHome();
        inputs.bundleIdentifier = "com.cuewright.development";
        inputs.arguments = QStringList{"cuewright", "--mock"}; // the mock folder never counts
        QVERIFY(writeBytes(home.dataHome() + "/Cuewright/model-distribution.json",
                           "{\"modelScopeBaseURL\":\"https://release.example\"}"));
        QVERIFY(writeBytes(home.dataHome() + "/Cuewright/Mock/model-distribution.json",
                           "{\"modelScopeBaseURL\":\"https://mock.example\"}"));
        // Both of the other files hold valid https URLs, so the empty result proves they were not
        // read at all.
        QCOMPARE(ModelDistribution::baseURL(inputs), std::optional<QUrl>());
        QVERIFY(writeBytes(home.dataHome() + "/Cuewright/Development/model-distribution.json",
                           "{\"modelScopeBaseURL\":\"https://dev.example\"}"));
        QCOMPARE(ModelDistribution::baseURL(inputs), std::optional(QUrl("https://dev.example")));
    }
};

QTEST_GUILESS_MAIN(LocalModelCatalogueTest)
#include "tst_localmodelcatalogue.moc"
