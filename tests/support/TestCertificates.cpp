/*
 * Builds a throw-away certificate authority and a localhost server certificate by running the
 * openssl tool three times in a temporary folder, then loads the files into Qt types. The shared
 * instance runs generate once, on first use, and keeps any failure as an error string instead of
 * throwing. The client configuration, which trusts only the test authority, feeds applyTo, the
 * injected network access manager and ScopedTestTrust. ScopedTestTrust installs that configuration
 * as the process default and restores the earlier default when it is destroyed.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QStandardPaths>
#include <QWebSocket>

namespace cw::test {

namespace {

// Our own minimal config, so whatever the machine's openssl.cnf adds cannot change the
// certificates (a duplicate extension, say, makes openssl refuse).
constexpr char kOpensslConfig[] = R"([req]
distinguished_name = dn
prompt = no

[dn]
CN = Cuewright Test Authority

[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

QString opensslProgram()
{
    // The fixed path is tried first; otherwise the program is looked up on PATH.
    if (QFileInfo(QStringLiteral("/usr/bin/openssl")).isExecutable())
        return QStringLiteral("/usr/bin/openssl");
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

// Runs openssl in dir; returns an empty string on success, else what went wrong.
QString runOpenssl(const QString& program, const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Merged channels put openssl's error text into the output that readAll reports on failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("could not start %1: %2").arg(program, process.errorString());
    if (!process.waitForFinished(60000)) {
        // On a timeout the process is killed and briefly awaited, so it does not outlive the
        // QProcess.
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("%1 %2 did not finish within a minute")
            .arg(program, arguments.join(QLatin1Char(' ')));
    }
    // A crash counts as a failure even if the exit code reads 0.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QStringLiteral("%1 %2 failed (exit code %3): %4")
            .arg(program, arguments.join(QLatin1Char(' ')))
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
    }
    return {};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which the certificate count check in
    // generate then reports.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TrustingNetworkAccessManager : public QNetworkAccessManager {
public:
    explicit TrustingNetworkAccessManager(QSslConfiguration configuration)
        : m_configuration(std::move(configuration))
    {
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original,
                                 QIODevice* outgoingData) override
    {
        // Every request built through createRequest is copied and given the stored configuration
        // before the base class sends it.
        QNetworkRequest request(original);
        request.setSslConfiguration(m_configuration);
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }

private:
    QSslConfiguration m_configuration;
};

} // namespace

const TestCertificates& TestCertificates::shared()
{
    // The function-local static is built on the first call; later calls reuse it, whether
    // generation failed or not.
    static const TestCertificates instance;
    return instance;
}

TestCertificates::TestCertificates()
{
    m_error = generate();
    if (!m_error.isEmpty())
        m_error = QStringLiteral("test certificates unavailable: ") + m_error;
}

QString TestCertificates::generate()
{
    // Each early return leaves the later members unset; caCertificatePath stays empty if the
    // folder was never made.
    if (!QSslSocket::supportsSsl())
        return QStringLiteral("Qt has no TLS backend");
    const QString openssl = opensslProgram();
    if (openssl.isEmpty())
        return QStringLiteral("the openssl command-line tool is not installed (/usr/bin/openssl)");

    // The folder is owned by the instance and lives as long as it does, so ca.pem stays on disk
    // for caCertificatePath.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return QStringLiteral("no temporary folder: ") + m_dir->errorString();
    const QString dir = m_dir->path();
    {
        // The config is passed to openssl by relative name, because runOpenssl sets the working
        // directory to this folder.
        QFile config(dir + QStringLiteral("/openssl.cnf"));
        if (!config.open(QIODevice::WriteOnly) || config.write(kOpensslConfig) < 0)
            return QStringLiteral("cannot write %1").arg(config.fileName());
    }

    // Both keys are new unencrypted P-256 EC keys (-nodes), which matches reading the server key
    // as QSsl::Ec below.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"),
                            QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // A self-signed authority valid for 7 days, with the ca_ext extensions from the config.
    QStringList caArgs{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"),
                       QStringLiteral("-config"), QStringLiteral("openssl.cnf"),
                       QStringLiteral("-extensions"), QStringLiteral("ca_ext"),
                       QStringLiteral("-days"), QStringLiteral("7"),
                       QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                       QStringLiteral("-out"), QStringLiteral("ca.pem")};
    caArgs += ecKey;
    QStringList csrArgs{QStringLiteral("req"), QStringLiteral("-new"),
                        QStringLiteral("-config"), QStringLiteral("openssl.cnf"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                        QStringLiteral("-keyout"), QStringLiteral("server.key"),
                        QStringLiteral("-out"), QStringLiteral("server.csr")};
    csrArgs += ecKey;
    // A fresh serial each run: TLS stacks may cache by issuer and serial.
    const QString serial = QStringLiteral("0x%1").arg(
        QRandomGenerator::system()->generate64() & 0x7fffffffffffffffULL, 16, 16, QLatin1Char('0'));
    // Signing takes server_ext from the same file, so the certificate covers localhost and both
    // loopback addresses; masking the top bit keeps the random serial below 2^63.
    const QStringList signArgs{QStringLiteral("x509"), QStringLiteral("-req"),
                               QStringLiteral("-in"), QStringLiteral("server.csr"),
                               QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                               QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                               QStringLiteral("-set_serial"), serial,
                               QStringLiteral("-days"), QStringLiteral("7"),
                               QStringLiteral("-extfile"), QStringLiteral("openssl.cnf"),
                               QStringLiteral("-extensions"), QStringLiteral("server_ext"),
                               QStringLiteral("-out"), QStringLiteral("server.pem")};
    // The order matters: signing needs ca.pem, ca.key and server.csr from the first two steps, and
    // the first error stops the rest.
    for (const QStringList& args : {caArgs, csrArgs, signArgs}) {
        if (QString error = runOpenssl(openssl, dir, args); !error.isEmpty())
            return error;
    }

    const auto cas = QSslCertificate::fromData(readFile(dir + QStringLiteral("/ca.pem")));
    const auto servers = QSslCertificate::fromData(readFile(dir + QStringLiteral("/server.pem")));
    // Exactly one certificate is expected in each file.
    if (cas.size() != 1 || servers.size() != 1)
        return QStringLiteral("openssl wrote certificates Qt cannot read");
    m_ca = cas.first();
    m_server = servers.first();
    m_serverKey = QSslKey(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec);
    if (m_serverKey.isNull())
        return QStringLiteral("openssl wrote a server key Qt cannot read");
    return {};
}

QString TestCertificates::caCertificatePath() const
{
    // Empty when generation stopped before the folder was made.
    return m_dir ? m_dir->filePath(QStringLiteral("ca.pem")) : QString();
}

QSslConfiguration TestCertificates::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(serverCertificateChain());
    configuration.setPrivateKey(m_serverKey);
    // The server does not ask clients for certificates.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

QSslConfiguration TestCertificates::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replacing the authority list leaves the system roots out of it.
    configuration.setCaCertificates({m_ca});
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

void TestCertificates::applyTo(QNetworkRequest& request) const
{
    request.setSslConfiguration(clientConfiguration());
}

void TestCertificates::applyTo(QWebSocket& socket) const
{
    socket.setSslConfiguration(clientConfiguration());
}

std::unique_ptr<QNetworkAccessManager> TestCertificates::makeNetworkAccessManager() const
{
    return std::make_unique<TrustingNetworkAccessManager>(clientConfiguration());
}

ScopedTestTrust::ScopedTestTrust()
    : m_saved(QSslConfiguration::defaultConfiguration())
{
    // The earlier default is saved in the initializer before this replaces it; calling shared()
    // here may run generation for the first time.
    QSslConfiguration::setDefaultConfiguration(TestCertificates::shared().clientConfiguration());
}

ScopedTestTrust::~ScopedTestTrust()
{
    // Restores the default that was in place when this object was constructed.
    QSslConfiguration::setDefaultConfiguration(m_saved);
}

} // namespace cw::test
