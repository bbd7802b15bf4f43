#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QNetworkRequest;
class QWebSocket;

namespace cw::test {

// A throw-away certificate authority and a "localhost" server certificate (also valid for
// 127.0.0.1 and ::1), made with the openssl command-line tool when first asked for. Tests talk
// real TLS on loopback with it, and a client set up here trusts this authority and nothing
// else, so a passing test proves the code under test honours the trust it was given rather
// than any certificate the machine happens to trust.
//
// Making keys takes a noticeable moment, so there is one shared instance per process.
// When openssl is missing or fails, isValid() is false and errorString() says why:
//     const auto& certs = TestCertificates::shared();
//     QVERIFY2(certs.isValid(), qPrintable(certs.errorString()));
class TestCertificates {
public:
    static const TestCertificates& shared();

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    QSslCertificate caCertificate() const { return m_ca; }
    // PEM file of the authority, for child processes that take a CA bundle path.
    QString caCertificatePath() const;
    // Server certificate first, then the authority.
    QList<QSslCertificate> serverCertificateChain() const { return {m_server, m_ca}; }
    QSslKey serverKey() const { return m_serverKey; }

    QSslConfiguration serverConfiguration() const;
    // Peer verification on, and the authority list holds only the test authority (loading
    // of the system roots on demand is off too).
    QSslConfiguration clientConfiguration() const;

    void applyTo(QNetworkRequest& request) const;
    void applyTo(QWebSocket& socket) const;

    // A manager whose every request (redirects it follows included) uses clientConfiguration(),
    // for code under test that accepts an injected QNetworkAccessManager.
    std::unique_ptr<QNetworkAccessManager> makeNetworkAccessManager() const;

private:
    TestCertificates();
    QString generate();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
    QSslCertificate m_ca;
    QSslCertificate m_server;
    QSslKey m_serverKey;
};

// While alive, the process-wide default TLS configuration is the test client configuration,
// so sockets and managers that code under test creates on its own trust only the test
// authority. The previous default comes back on destruction.
class ScopedTestTrust {
public:
    ScopedTestTrust();
    ~ScopedTestTrust();
    ScopedTestTrust(const ScopedTestTrust&) = delete;
    ScopedTestTrust& operator=(const ScopedTestTrust&) = delete;

private:
    QSslConfiguration m_saved;
};

} // namespace cw::test
