/*
 * Data-driven Qt tests pin down how ServiceEndpoint::make joins a base URL and a relative path
 * into one HTTPS endpoint, and which inputs it refuses. A refusal is a SidekinError whose message
 * equals ServiceEndpoint::validationMessage. Each make_data row gives a base, a path, and either
 * the exact fully encoded URL expected or an empty string meaning the call must throw. make runs
 * the row and accepts only the outcome the row names. The other slots check that host case and the
 * default port leave the result unchanged, how a CredentialReference builds its account, and a few
 * small enum helpers.
 */
#include "core/AppBackground.h"
#include "core/CredentialReference.h"
#include "core/LiveSpeechLanguage.h"
#include "core/ReasoningService.h"
#include "core/ServiceEndpoint.h"
#include "core/SidekinError.h"

#include <QTest>

using namespace cw;

// Each private slot is one test, and a slot ending in _data fills the table for the slot of the
// same name. QTEST_GUILESS_MAIN runs them without a GUI application.
class ServiceEndpointTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void make_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: the validation message
        // Surrounding blanks, an upper-case scheme and host, the default port 443 and slashes at
        // both ends of the path all vanish. The result is the lower-case host with no port and one
        // slash between segments.
        QTest::newRow("normalised") << "  HTTPS://API.Example.COM:443/  " << " /chat/completions/ "
                                    << "https://api.example.com/chat/completions";
        QTest::newRow("base path") << "https://api.example.com/v1" << "chat/completions"
                                   << "https://api.example.com/v1/chat/completions";
        // Empty segments from doubled slashes in the base are dropped, so "//v1//" plus
        // "/chat/completions" yields "/v1/chat/completions".
        QTest::newRow("base path slashes") << "https://api.example.com//v1//" << "/chat/completions"
                                           << "https://api.example.com/v1/chat/completions";
        // A non-default port is kept in the output, unlike 443 in the first row.
        QTest::newRow("other port") << "https://api.example.com:8443" << "v1/responses"
                                    << "https://api.example.com:8443/v1/responses";
        // The rows from here through "empty base" reject the base itself: plain HTTP, any user
        // info, a query or fragment (even an empty "?"), a missing host, or text that is not a
        // URL.
        QTest::newRow("http") << "http://api.example.com" << "v1/chat" << "";
        QTest::newRow("user") << "https://user@api.example.com" << "v1/chat" << "";
        QTest::newRow("password") << "https://user:pw@api.example.com" << "v1/chat" << "";
        QTest::newRow("query") << "https://api.example.com?x=1" << "v1/chat" << "";
        QTest::newRow("empty query") << "https://api.example.com/?" << "v1/chat" << "";
        QTest::newRow("fragment") << "https://api.example.com#f" << "v1/chat" << "";
        QTest::newRow("no host") << "https:///v1" << "chat" << "";
        QTest::newRow("not a url") << "api example" << "chat" << "";
        QTest::newRow("empty base") << "" << "chat" << "";
        // A ".." segment is refused wherever it sits and however its dots are percent-encoded, in
        // either letter case.
        QTest::newRow("dotdot first") << "https://api.example.com" << "../admin" << "";
        QTest::newRow("dotdot middle") << "https://api.example.com" << "v1/../admin" << "";
        QTest::newRow("encoded dotdot") << "https://api.example.com" << "v1/%2e%2e/admin" << "";
        QTest::newRow("mixed encoded dotdot") << "https://api.example.com" << "v1/.%2E/admin" << "";
        QTest::newRow("dotdot in base") << "https://api.example.com/v1/%2e%2e" << "chat" << "";
        // A server decodes "%2F" to a slash, so ".." between two of them is a segment too.
        QTest::newRow("dotdot between encoded slashes in base") << "https://api.example.com/v1%2F..%2Fadmin" << "chat" << "";
        QTest::newRow("dotdot after encoded slash in base") << "https://api.example.com/v1%2f%2e%2e" << "chat" << "";
        QTest::newRow("dotdot between encoded slashes in path") << "https://api.example.com" << "v1%2F..%2Fadmin" << "";
        // A lone "%2F" is kept encoded in the result, so only its pairing with a dot-dot segment
        // is refused.
        QTest::newRow("encoded slash alone is fine") << "https://api.example.com/a%2Fb" << "chat"
                                                     << "https://api.example.com/a%2Fb/chat";
        // "@" means credentials only before the host.
        QTest::newRow("at sign in base path") << "https://api.example.com/v1/@team" << "chat"
                                              << "https://api.example.com/v1/@team/chat";
        // Even an empty user part before the host is refused, as is user info when a port follows.
        QTest::newRow("empty user") << "https://@api.example.com" << "v1/chat" << "";
        QTest::newRow("user before port") << "https://user@api.example.com:8443/v1" << "chat" << "";
        // A segment that merely starts with two dots is not a parent reference and passes through.
        QTest::newRow("single dots are fine") << "https://api.example.com" << "v1/..x/chat"
                                              << "https://api.example.com/v1/..x/chat";
        // The path may not bring a query, fragment or scheme of its own. A path of only "/" is
        // refused rather than yielding the bare host.
        QTest::newRow("path query") << "https://api.example.com" << "v1/chat?x=1" << "";
        QTest::newRow("path fragment") << "https://api.example.com" << "v1/chat#x" << "";
        QTest::newRow("path scheme") << "https://api.example.com" << "https://evil.example/v1" << "";
        QTest::newRow("lone slash") << "https://api.example.com" << "/" << "";
    }

    // Only one branch may succeed. A returned URL fails the row when it expected an error, and a
    // thrown SidekinError fails it when it expected a URL. QVERIFY2 prints the unexpected URL or
    // message.
    void make()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        try {
            const QUrl url = ServiceEndpoint::make(base, path);
            QVERIFY2(!expected.isEmpty(), qPrintable(url.toString()));
            // FullyEncoded output keeps escapes such as "%2F" as percent sequences, which the
            // "encoded slash alone" row compares against.
            QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        } catch (const SidekinError& error) {
            QVERIFY2(expected.isEmpty(), qPrintable(error.message()));
            QCOMPARE(error.message(), ServiceEndpoint::validationMessage);
        }
    }

    // Two spellings of the same host and port must compare equal as QUrl values, not only as
    // printed strings.
    void hostCaseAndDefaultPortGiveTheSameEndpoint()
    {
        QCOMPARE(ServiceEndpoint::make(QStringLiteral("https://Api.Example.com:443"), QStringLiteral("v1/x")),
                 ServiceEndpoint::make(QStringLiteral("https://api.example.com"), QStringLiteral("v1/x")));
    }

    // Each fixed reference carries a fixed service name. A reference's account is the login user
    // name followed by its second constructor argument, and a bound reference must not equal the
    // live one.
    void credentialReferences()
    {
        QCOMPARE(CredentialReference::live.service, QStringLiteral("Cuewright-OpenAI"));
        QCOMPARE(CredentialReference::separateOpenAI.service, QStringLiteral("Cuewright-Reasoning-OpenAI"));
        QCOMPARE(CredentialReference::deepSeek.service, QStringLiteral("Cuewright-Reasoning-DeepSeek"));
        // The account check below depends on a non-empty login name.
        QVERIFY(!loginUserName().isEmpty());
        const CredentialReference bound{QStringLiteral("Cuewright-Reasoning-Qwen"), QStringLiteral("|https://x/v1")};
        QCOMPARE(bound.account(), loginUserName() + QStringLiteral("|https://x/v1"));
        QVERIFY(!(bound == CredentialReference::live));
    }

    // instruction gives no value for the unrestricted language and a fixed opening phrase for the
    // mixed one. ReasoningService has seven cases, and rawValue gives a case's own name.
    void smallVocabularies()
    {
        QVERIFY(!instruction(LiveSpeechLanguage::unrestricted).has_value());
        QVERIFY(instruction(LiveSpeechLanguage::mixed)->startsWith(QStringLiteral("Expect Mandarin Chinese and English")));
        QCOMPARE(rawValue(ReasoningService::separateOpenAI), QStringLiteral("separateOpenAI"));
        QCOMPARE(allCases<ReasoningService>().size(), std::size_t(7));
        QCOMPARE(label(AppBackground::frosted), QStringLiteral("Soft frosted"));
    }
};

QTEST_GUILESS_MAIN(ServiceEndpointTest)
#include "tst_serviceendpoint.moc"
