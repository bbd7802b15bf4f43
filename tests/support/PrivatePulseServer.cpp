/*
 * Runs a private sound server in a temporary folder: PulseAudio, or PipeWire when
 * CUEWRIGHT_AUDIO_SERVER says "pipewire". start() launches it, waits until pactl answers on
 * address(), then applies configuration lines; pactl() and unloadModuleWith() drive it afterwards.
 * The destructor ends the process. playSound and runTool run the command-line tools to completion.
 */
#include "support/PrivatePulseServer.h"

#include "support/ProcessEnd.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

namespace cw::test {

// Two null sinks, plus a source remapped from the feed sink's monitor, so sound played into
// private_mic_feed reaches clients as microphone input.
QStringList PrivatePulseServer::standardConfiguration()
{
    return {
        QStringLiteral("load-module module-null-sink sink_name=private_speakers"),
        QStringLiteral("load-module module-null-sink sink_name=private_mic_feed"),
        QStringLiteral("load-module module-remap-source source_name=private_microphone master=private_mic_feed.monitor"),
        QStringLiteral("set-default-sink private_speakers"),
        QStringLiteral("set-default-source private_microphone"),
    };
}

PrivatePulseServer::PrivatePulseServer() = default;

PrivatePulseServer::~PrivatePulseServer() { kill(); }

QString PrivatePulseServer::address() const
{
    // The socket path, which must match the one waitUntilAnswering watches.
    return QStringLiteral("unix:") + m_dir.path() + (isPipeWire() ? QStringLiteral("/pulse/native") : QStringLiteral("/native"));
}

// Any other value, including unset, selects PulseAudio.
bool PrivatePulseServer::isPipeWire() { return qEnvironmentVariable("CUEWRIGHT_AUDIO_SERVER") == QLatin1String("pipewire"); }

bool PrivatePulseServer::start(const QStringList& configuration)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    return isPipeWire() ? startPipeWire(configuration) : startPulseAudio(configuration);
}

bool PrivatePulseServer::startPulseAudio(const QStringList& configuration)
{
    QFile script(m_dir.path() + QStringLiteral("/server.pa"));
    if (!script.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the configuration");
        return false;
    }
    // Opening the socket first makes the server listen at <folder>/native, without authentication,
    // before the caller's lines run.
    script.write("load-module module-native-protocol-unix auth-anonymous=1 socket=" + m_dir.path().toUtf8() + "/native\n");
    for (const QString& line : configuration)
        script.write(line.toUtf8() + '\n');
    script.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its own runtime and home folders keep it clear of the harness's server.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // Off the session bus: the harness's server already holds the server's bus name.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.path() + QStringLiteral("/server.log"));
    // No shared memory with clients: PulseAudio 16 aborts now and then when a player (paplay)
    // disconnects just as the sink's thread drops the last block it sent through shared memory
    // ("Assertion 'pa_atomic_load(&b->pool->stat.n_imported) > 0' failed" in memblock.c), which
    // a recorded monitor and a busy machine make likely. Sent over the socket, the blocks are
    // the server's own.
    m_process.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                     QStringLiteral("--disallow-exit=no"), QStringLiteral("--disable-shm=yes"),
                     QStringLiteral("--log-target=stderr")});
    // This only means the process launched; readiness comes from waitUntilAnswering.
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
        return false;
    }
    return waitUntilAnswering(QStringLiteral("pulseaudio"));
}

bool PrivatePulseServer::startPipeWire(const QStringList& configuration)
{
    // The script gets the folder as its only argument.
    const QString script = qEnvironmentVariable("CUEWRIGHT_PIPEWIRE_SERVER");
    if (script.isEmpty()) {
        m_error = QStringLiteral("CUEWRIGHT_PIPEWIRE_SERVER does not name the script that runs PipeWire");
        return false;
    }
    // The script makes a runtime folder and a bus of its own there; the socket of
    // pipewire-pulse lands in <folder>/pulse/native, which address() names.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.path() + QStringLiteral("/server.log"));
    m_process.start(script, {m_dir.path()});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("PipeWire did not start: ") + m_process.errorString();
        return false;
    }
    if (!waitUntilAnswering(QStringLiteral("PipeWire")))
        return false;
    // Lines other than "set-default-… name" go straight to pactl. "load-module module-null-sink
    // sink_name=private_speakers" runs as "pactl -s <address> load-module module-null-sink
    // sink_name=private_speakers", and any failure ends the server.
    for (const QString& line : configuration) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() != 2 || !words[0].startsWith(QLatin1String("set-default-"))) {
            if (pactl(words) != 0) {
                m_error = QStringLiteral("PipeWire refused: ") + line;
                kill();
                return false;
            }
            continue;
        }
        // The server answers before its session manager is up, refuses a new default until
        // then ("Not supported"), and the session manager applies it a moment later: ask
        // until the default holds.
        const QByteArray expected = (words[0] == QLatin1String("set-default-sink") ? "Default Sink: " : "Default Source: ")
                                    + words[1].toUtf8() + '\n';
        // Polls for up to 30 s, 20 ms apart, setting the default again each round. For
        // "set-default-sink private_speakers" it looks for "Default Sink: private_speakers\n" in
        // the info output.
        const QDeadlineTimer settled(30000);
        QByteArray info;
        while (!(pactl(words) == 0 && pactl({QStringLiteral("info")}, &info) == 0 && info.contains(expected))
               && !settled.hasExpired())
            QThread::msleep(20);
        // Judged on the info output of the last round.
        if (!info.contains(expected)) {
            m_error = QStringLiteral("PipeWire did not take: ") + line;
            kill();
            return false;
        }
    }
    return true;
}

// Ready means the socket exists and "pactl info" succeeds, within 15 s. waitForFinished(50) paces
// the loop and ends it early if the server exits.
bool PrivatePulseServer::waitUntilAnswering(const QString& what)
{
    const QString socket = isPipeWire() ? m_dir.path() + QStringLiteral("/pulse/native") : m_dir.path() + QStringLiteral("/native");
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (QFile::exists(socket) && pactl({QStringLiteral("info")}) == 0)
            return true;
        if (m_process.waitForFinished(50))
            break;
    }
    // The last 2000 bytes of the server's log go into the error text.
    QFile log(m_dir.path() + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    m_error = what + QStringLiteral(" did not answer: ") + QString::fromUtf8(log.readAll().right(2000));
    kill();
    return false;
}

// Returns pactl's exit code, or -1 if it took over 10 s (it is then killed) or crashed. Output is
// filled only when it finished in time.
int PrivatePulseServer::pactl(const QStringList& arguments, QByteArray* output) const
{
    QProcess process;
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address()} + arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Unloads the first module in the short listing whose line contains the argument, by its id in the
// first tab-separated field. "private_mic_feed" also appears in the remap source's
// master=private_mic_feed.monitor, so whichever line lists first wins.
bool PrivatePulseServer::unloadModuleWith(const QString& argument) const
{
    QByteArray modules;
    if (pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules) != 0)
        return false;
    for (const QByteArray& line : modules.split('\n'))
        if (line.contains(argument.toUtf8()))
            return pactl({QStringLiteral("unload-module"), QString::fromUtf8(line.split('\t').first())}) == 0;
    return false;
}

void PrivatePulseServer::kill() { endProcess(m_process); }

// An empty address or device leaves paplay's own default in place.
bool playSound(const QString& file, const QString& device, const QString& address)
{
    QStringList arguments;
    if (!address.isEmpty())
        arguments << QStringLiteral("-s") << address;
    if (!device.isEmpty())
        arguments << QStringLiteral("--device=") + device;
    arguments << file;
    return runTool(QStringLiteral("paplay"), arguments);
}

// Waits up to 60 s, killing the tool on time-out. Success needs a normal exit with code 0; on
// failure the merged output goes into *error when it is given.
bool runTool(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    if (!finished)
        process.kill();
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && error)
        *error = program + QStringLiteral(": ") + QString::fromUtf8(process.readAll());
    return ok;
}

} // namespace cw::test
