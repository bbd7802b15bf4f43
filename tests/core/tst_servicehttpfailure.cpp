/*
 * Checks how ServiceHTTPFailure sorts an HTTP status and an optional response body into a Kind,
 * what description it carries, and how kindFromSafeMessage maps a description back to a Kind. The
 * classification table moves from the status alone, to identifier strings in the body that outrank
 * the status, to which JSON object and which value types are read. A description is the fixed
 * message for the kind, plus " (HTTP n)" for a positive status, and never body text. what()
 * returns the same text, so the failure can be caught as a std::exception.
 */
#include "core/ServiceHTTPFailure.h"

#include <QTest>

using cw::ServiceHTTPFailure;
using Kind = ServiceHTTPFailure::Kind;

// These declarations let Kind and std::optional<Kind> be used as QTest data columns and read with
// QFETCH.
Q_DECLARE_METATYPE(ServiceHTTPFailure::Kind)
Q_DECLARE_METATYPE(std::optional<ServiceHTTPFailure::Kind>)

class TestServiceHTTPFailure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classification_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");

        // The status alone.
        QTest::newRow("401 no body") << qint64(401) << QByteArray() << Kind::authentication;
        QTest::newRow("402 no body") << qint64(402) << QByteArray() << Kind::billing;
        // Both 400 and 422 mean bad parameters, 403 means permission and 404 means model.
        QTest::newRow("400") << qint64(400) << QByteArray() << Kind::parameters;
        QTest::newRow("422") << qint64(422) << QByteArray() << Kind::parameters;
        QTest::newRow("403") << qint64(403) << QByteArray() << Kind::permission;
        QTest::newRow("404") << qint64(404) << QByteArray() << Kind::model;
        QTest::newRow("429 no body") << qint64(429) << QByteArray() << Kind::rateLimit;
        // Any other status falls back to service: an unlisted 4xx, 0, a negative value or a
        // success code.
        QTest::newRow("418 other 4xx") << qint64(418) << QByteArray() << Kind::service;
        QTest::newRow("500") << qint64(500) << QByteArray() << Kind::service;
        QTest::newRow("0 no body") << qint64(0) << QByteArray() << Kind::service;
        // An unlisted error type adds nothing, so even a 200 lands on the service fallback.
        QTest::newRow("200 unlisted type") << qint64(200) << QByteArray(R"({"error":{"type":"odd"}})")
                                           << Kind::service;
        QTest::newRow("negative") << qint64(-1) << QByteArray() << Kind::service;

        // Identifiers outrank the status, except 401 (and 402 over the later lists).
        QTest::newRow("401 beats quota code")
            << qint64(401) << QByteArray(R"({"error":{"code":"insufficient_quota"}})") << Kind::authentication;
        // With a quota code in the body, 429 becomes billing, because body identifiers outrank
        // every status except 401 and 402.
        QTest::newRow("429 with quota code")
            << qint64(429) << QByteArray(R"({"error":{"code":"insufficient_quota"}})") << Kind::billing;
        QTest::newRow("500 with rate-limit type")
            << qint64(500) << QByteArray(R"({"error":{"type":"rate_limit_error"}})") << Kind::rateLimit;
        QTest::newRow("0 with rate-limit type")
            << qint64(0) << QByteArray(R"({"error":{"type":"rate_limit_error"}})") << Kind::rateLimit;
        // 402 holds against model and rate-limit codes, which are checked after billing, but an
        // authentication code still beats it.
        QTest::newRow("402 beats model code")
            << qint64(402) << QByteArray(R"({"error":{"code":"model_not_found"}})") << Kind::billing;
        QTest::newRow("402 beats rate-limit code")
            << qint64(402) << QByteArray(R"({"error":{"code":"rate_limit_exceeded"}})") << Kind::billing;
        QTest::newRow("auth code beats 402")
            << qint64(402) << QByteArray(R"({"error":{"code":"invalid_api_key"}})") << Kind::authentication;
        // Identifiers are compared without regard to case.
        QTest::newRow("mixed-case auth code")
            << qint64(400) << QByteArray(R"({"error":{"code":"Invalid_API_Key"}})") << Kind::authentication;
        // When code and type name different kinds, the earlier list wins: billing before rate
        // limit, and rate limit before permission. It makes no difference which field holds which
        // identifier.
        QTest::newRow("billing before rate limit: code then type")
            << qint64(429) << QByteArray(R"({"error":{"code":"rate_limit_exceeded","type":"arrearage"}})")
            << Kind::billing;
        QTest::newRow("rate limit before permission")
            << qint64(403) << QByteArray(R"({"error":{"code":"access_denied","type":"slow_down"}})")
            << Kind::rateLimit;
        QTest::newRow("permission code on 404")
            << qint64(404) << QByteArray(R"({"error":{"code":"permission_denied"}})") << Kind::permission;
        QTest::newRow("model code on 500")
            << qint64(500) << QByteArray(R"({"error":{"type":"model_not_exist"}})") << Kind::model;
        // With no "error" key, a top-level "code" is read. A dotted identifier matches as a whole.
        QTest::newRow("dotted billing code")
            << qint64(400) << QByteArray(R"({"code":"isv.out_of_service"})") << Kind::billing;

        // Which object is read, and which values count.
        QTest::newRow("error is a string, top-level code")
            << qint64(400) << QByteArray(R"({"error":"boom","code":"arrearage"})") << Kind::billing;
        // When "error" is a string or an array, the top-level object is read instead. When "error"
        // is an object, even an empty one, only that object is read, as the next row shows.
        QTest::newRow("error is an array, top-level type")
            << qint64(500) << QByteArray(R"({"error":[1],"type":"slow_down"})") << Kind::rateLimit;
        QTest::newRow("inner object hides top-level code")
            << qint64(500) << QByteArray(R"({"error":{},"code":"arrearage"})") << Kind::service;
        // Only string values count. A numeric code is skipped and the 429 status decides, while a
        // string type beside it is still used.
        QTest::newRow("numeric code ignored")
            << qint64(429) << QByteArray(R"({"error":{"code":402}})") << Kind::rateLimit;
        QTest::newRow("string type beside numeric code")
            << qint64(429) << QByteArray(R"({"error":{"code":1113,"type":"arrearage"}})") << Kind::billing;
        // Matching is by whole string, so a longer identifier that contains a known one does not
        // match.
        QTest::newRow("no substring matching")
            << qint64(500) << QByteArray(R"({"error":{"code":"invalid_api_key_v2"}})") << Kind::service;
        // A body that is not JSON, or whose top level is an array, counts as having no identifier.
        QTest::newRow("not JSON") << qint64(503) << QByteArray("<html>Bad gateway</html>") << Kind::service;
        QTest::newRow("top-level array")
            << qint64(400) << QByteArray(R"([{"code":"invalid_api_key"}])") << Kind::parameters;
        QTest::newRow("unlisted type on 400")
            << qint64(400) << QByteArray(R"({"error":{"type":"invalid_request_error"}})") << Kind::parameters;
    }

    void classification()
    {
        QFETCH(qint64, status);
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        // The status is kept as given, even when it is negative.
        const ServiceHTTPFailure failure(status, body);
        QCOMPARE(failure.kind(), kind);
        QCOMPARE(failure.status(), status);
    }

    void descriptionNeverCarriesTheBody()
    {
        // The body's message field holds text that must not reach the description. The expected
        // text is built only from the kind's message and the status.
        const ServiceHTTPFailure billing(429, R"({"error":{"code":"insufficient_quota","message":"secret sk-123"}})");
        QCOMPARE(billing.errorDescription(), ServiceHTTPFailure::message(Kind::billing) + " (HTTP 429)");
        QCOMPARE(QString::fromUtf8(billing.what()), billing.errorDescription());

        // A status of 0 adds no HTTP suffix.
        const ServiceHTTPFailure inStream(0, R"({"error":{"type":"rate_limit_error"}})");
        QCOMPARE(inStream.errorDescription(), ServiceHTTPFailure::message(Kind::rateLimit));

        // The one-argument constructor classifies with no body, so -5 falls to service with no
        // suffix.
        const ServiceHTTPFailure negative(-5);
        QCOMPARE(negative.errorDescription(), ServiceHTTPFailure::message(Kind::service));

        // One literal pins the exact 401 wording that the description must produce.
        QCOMPARE(ServiceHTTPFailure(401).errorDescription(),
                 QStringLiteral("API key rejected. It may be invalid, expired or revoked. Replace it with a key for "
                                "this provider and region. (HTTP 401)"));
    }

    void kindFromSafeMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Kind>>("kind");

        // Every kind's message must map back to that kind, both bare and with a three-digit
        // suffix. rawValue gives each row a distinct name.
        for (Kind kind : cw::allCases<Kind>()) {
            const QString message = ServiceHTTPFailure::message(kind);
            const QByteArray name = cw::rawValue(kind).toUtf8();
            QTest::newRow(name + " alone") << message << std::optional(kind);
            QTest::newRow(name + " (HTTP 401)") << message + " (HTTP 401)" << std::optional(kind);
        }
        const QString service = ServiceHTTPFailure::message(Kind::service);
        // The suffix must be exactly a blank, "(HTTP ", three ASCII digits and ")" at the very
        // end. Any other layout, a stray blank or line feed, or text that is not one of the
        // messages gives no kind.
        QTest::newRow("four digits") << service + " (HTTP 5030)" << std::optional<Kind>();
        QTest::newRow("two digits") << service + " (HTTP 50)" << std::optional<Kind>();
        QTest::newRow("non-ASCII digits") << service + " (HTTP ٥٠٣)" << std::optional<Kind>();
        QTest::newRow("suffix not at the end") << service + " (HTTP 503) " << std::optional<Kind>();
        QTest::newRow("no blank before suffix") << service + "(HTTP 503)" << std::optional<Kind>();
        QTest::newRow("trailing line feed") << service + "\n" << std::optional<Kind>();
        QTest::newRow("suffix before final line feed") << service + " (HTTP 503)\n" << std::optional<Kind>();
        QTest::newRow("leading blank") << " " + service << std::optional<Kind>();
        QTest::newRow("Chinese wording") << QStringLiteral("服务暂不可用，请稍后重试。") << std::optional<Kind>();
        QTest::newRow("empty") << QString() << std::optional<Kind>();
    }

    void kindFromSafeMessage()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Kind>, kind);
        QCOMPARE(ServiceHTTPFailure::kindFromSafeMessage(text), kind);
    }

    // Throwing by value and catching as std::exception must keep the derived what() text: the
    // model message plus the 404 suffix.
    void thrownAndCaughtAsStdException()
    {
        try {
            throw ServiceHTTPFailure(404, R"({"error":{"code":"model_not_found"}})");
        } catch (const std::exception& error) {
            QCOMPARE(QString::fromUtf8(error.what()), ServiceHTTPFailure::message(Kind::model) + " (HTTP 404)");
        }
    }
};

QTEST_GUILESS_MAIN(TestServiceHTTPFailure)
#include "tst_servicehttpfailure.moc"
