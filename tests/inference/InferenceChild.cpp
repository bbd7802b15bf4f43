/*
 * Runs the inference program as a child process and talks to it by lines of JSON: start, then
 * waitReady for the greeting, then call or send and readObject per request. A buffer kept across
 * readLine calls holds output past the last returned line, so the reads must come in order.
 */
#include "InferenceChild.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace cw::test {

InferenceChild::InferenceChild() = default;

InferenceChild::~InferenceChild()
{
    // Kills a child that is still running and waits up to ten seconds so it does not outlive the
    // test.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString InferenceChild::programPath()
{
    return QStringLiteral(CW_INFERENCE_PROGRAM);
}

bool InferenceChild::start(const QStringList& arguments)
{
    // The application hands its child almost nothing; the libraries must be found through
    // the program's RUNPATH, not through anything inherited from the test run.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    m_process.setProcessEnvironment(environment);
    // Keeps stderr apart so messages there cannot break the JSON lines on stdout.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(programPath(), arguments);
    return m_process.waitForStarted(30000);
}

void InferenceChild::write(const QByteArray& bytes)
{
    qint64 written = 0;
    // Keeps writing until every byte is queued; a failed write gives up quietly.
    while (written < bytes.size()) {
        const qint64 count = m_process.write(bytes.constData() + written, bytes.size() - written);
        if (count < 0)
            return;
        written += count;
    }
    // Flushes the queue while the child runs, so the request is delivered before the call returns.
    while (m_process.bytesToWrite() > 0 && m_process.state() == QProcess::Running)
        m_process.waitForBytesWritten(1000);
}

void InferenceChild::send(const QJsonObject& request)
{
    // Compact JSON has no line breaks, so one request fills one line.
    sendLine(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

void InferenceChild::closeInput()
{
    m_process.closeWriteChannel();
}

QByteArray InferenceChild::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Serves a full line already buffered before reading more from the child.
        const qsizetype feed = m_buffer.indexOf('\n');
        if (feed >= 0) {
            QByteArray line = m_buffer.left(feed);
            m_buffer.remove(0, feed + 1);
            return line;
        }
        m_buffer += m_process.readAllStandardOutput();
        if (m_buffer.contains('\n'))
            continue;
        // Returns an empty line on timeout or child exit; readObject turns that into an empty
        // object.
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return {};
        // Waits in steps of at most a second so an exit is noticed soon.
        m_process.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
}

QJsonObject InferenceChild::readObject(int timeoutMs)
{
    const QByteArray line = readLine(timeoutMs);
    return QJsonDocument::fromJson(line).object();
}

QJsonObject InferenceChild::call(const QJsonObject& request, int timeoutMs)
{
    send(request);
    return readObject(timeoutMs);
}

bool InferenceChild::waitReady(int timeoutMs)
{
    const QJsonObject ready = readObject(timeoutMs);
    // Only the exact greeting {protocol:1, ready:true} counts; extra members fail.
    return ready == QJsonObject{{QStringLiteral("protocol"), 1}, {QStringLiteral("ready"), true}};
}

bool InferenceChild::waitForExit(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(timeoutMs);
}

QByteArray InferenceChild::unreadOutput()
{
    // Returns the buffered partial output plus whatever is still pending, emptying the buffer.
    m_buffer += m_process.readAllStandardOutput();
    QByteArray rest = m_buffer;
    m_buffer.clear();
    return rest;
}

QByteArray InferenceChild::standardError()
{
    return m_process.readAllStandardError();
}

} // namespace cw::test
