#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace cw::test {

// An audio server of the test's own, on a socket in a temporary folder, so a test can
// reconfigure, starve or kill it without touching the harness's server that other tests
// share. The configuration lines are a default.pa script (the socket module is added).
// It is the kind of server the harness runs (CUEWRIGHT_AUDIO_SERVER): PulseAudio, or
// PipeWire with WirePlumber and pipewire-pulse, configured line by line through pactl.
class PrivatePulseServer {
public:
    // A speakers null sink as default sink and a microphone remapped from a second null
    // sink as default source, like the harness's server.
    static QStringList standardConfiguration();

    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // Starts the server and waits until it answers. False (with a reason in error()) when
    // it did not come up.
    bool start(const QStringList& configuration = standardConfiguration());

    // The address to give libpulse or pactl/paplay's -s.
    QString address() const;
    QString error() const { return m_error; }

    // Runs pactl against this server; returns its exit code (-1 when it did not finish).
    int pactl(const QStringList& arguments, QByteArray* output = nullptr) const;

    // Unloads the module loaded with `argument` (e.g. "sink_name=x"), as unplugging the
    // device it made. False when there is no such module or the server refused.
    bool unloadModuleWith(const QString& argument) const;

    // Ends the server (SIGTERM, then SIGKILL) and waits for it.
    void kill();

    // True when the harness runs PipeWire rather than PulseAudio.
    static bool isPipeWire();

private:
    bool startPulseAudio(const QStringList& configuration);
    bool startPipeWire(const QStringList& configuration);
    bool waitUntilAnswering(const QString& what);

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};

// Plays a sound file into `device` (empty: the default sink) of the server at `address`
// (empty: the session's) and waits for it to finish. True when paplay succeeded.
bool playSound(const QString& file, const QString& device = {}, const QString& address = {});

// Runs a tool (sox, espeak-ng, ...) and waits; true on exit code 0.
bool runTool(const QString& program, const QStringList& arguments, QString* error = nullptr);

} // namespace cw::test
