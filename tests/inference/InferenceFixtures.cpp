#include "InferenceFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace cw::test::inference_fixtures {

namespace {

// The tool's own output goes straight to the test's console. It has 30 seconds to start and 120 to
// finish, or the result is false.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        qWarning("%s did not run", qPrintable(program));
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed with status %d", qPrintable(program), process.exitCode());
        return false;
    }
    return true;
}

QString fixtureScript(const char* name)
{
    // The macro is a string literal, so the slash is joined to it at compile time.
    return QStringLiteral(CW_INFERENCE_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

} // namespace

QString sileroModelPath()
{
    return QStringLiteral(CW_SILERO_VAD_MODEL);
}

bool makeSpeechModels(const QString& mode, const QString& folder, bool withDetector)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    if (!run(QStringLiteral("/usr/bin/python3"), {fixtureScript("make_speech_models.py"), mode, folder}))
        return false;
    if (!withDetector)
        return true;
    const QString target = folder + QStringLiteral("/silero_vad.onnx");
    // QFile::copy does not overwrite an existing file, so any earlier detector is removed first.
    QFile::remove(target);
    return QFile::copy(sileroModelPath(), target);
}

bool makeEmbeddingModel(const QString& folder, int positions)
{
    if (!QDir().mkpath(folder))
        return false;
    return run(QStringLiteral("/usr/bin/python3"),
               {fixtureScript("make_embedding_model.py"), QStringLiteral(CW_GGUF_PY_DIR),
                folder + QStringLiteral("/bge-m3-Q8_0.gguf"), QStringLiteral("1"), QStringLiteral("64"),
                QString::number(positions)});
}

QByteArray speech(const QString& text, const QString& workFolder)
{
    // The file names are fixed, so a later call with the same work folder overwrites both files.
    const QString wave = workFolder + QStringLiteral("/speech.wav");
    const QString raw = workFolder + QStringLiteral("/speech.raw");
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wave, text}))
        return {};
    if (!run(QStringLiteral("sox"), {wave, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                     QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                     QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                     QStringLiteral("-L"), QStringLiteral("-t"), QStringLiteral("raw"), raw}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray silence(int milliseconds)
{
    // 16,000 samples a second at 2 bytes each is 32 bytes a millisecond, the same factor
    // milliseconds() divides by: 250 ms gives 8,000 zero bytes.
    return QByteArray(milliseconds * 32, '\0');
}

} // namespace cw::test::inference_fixtures
