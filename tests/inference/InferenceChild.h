#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cw::test {

// One cuewright-inference child, started the way the application starts it: a minimal
// environment, lines on standard input and output, standard error kept apart.
class InferenceChild {
public:
    InferenceChild();
    ~InferenceChild();
    InferenceChild(const InferenceChild&) = delete;
    InferenceChild& operator=(const InferenceChild&) = delete;

    static QString programPath();

    // Starts the program with these arguments; false if it could not be started at all.
    bool start(const QStringList& arguments);
    bool start(const QString& mode, const QString& modelFolder) { return start({mode, modelFolder}); }

    // Writes the bytes as given / one line (a line feed is appended).
    void write(const QByteArray& bytes);
    void sendLine(const QByteArray& line) { write(line + '\n'); }
    void send(const QJsonObject& request);
    void closeInput();

    // The next whole line (without its line feed), or a null array after the time-out or
    // when the program ended without writing one.
    QByteArray readLine(int timeoutMs = 60000);
    // The next line parsed as a JSON object (empty when it is not one).
    QJsonObject readObject(int timeoutMs = 60000);
    QJsonObject call(const QJsonObject& request, int timeoutMs = 60000);
    // The ready line, checked; false when the program did not announce readiness.
    bool waitReady(int timeoutMs = 60000);

    // Waits for the program to end; false on time-out.
    bool waitForExit(int timeoutMs = 60000);
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    // Standard output not yet consumed (after the program ended).
    QByteArray unreadOutput();
    QByteArray standardError();

private:
    QProcess m_process;
    QByteArray m_buffer;
};

} // namespace cw::test
