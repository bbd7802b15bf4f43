/*
 * Tests the translation table and the rules that map the app's English texts into Simplified and
 * Traditional Chinese. Table rows are JSON arrays under the :/l10n resource, one English key and
 * one Simplified value each. Traditional text is never stored; it is produced from the Simplified
 * text with traditionalFromSimplified. The checks cover each row's consistency, that texts built
 * from enums and messages are keys, a data table of rule cases (prefixes, parenthesised reasons,
 * status lines, HTTP suffixes, patterns), and every file action × reason pair.
 */
#include "core/L10n.h"

#include "core/AppBackground.h"
#include "core/EmbeddingService.h"
#include "core/FileError.h"
#include "core/SetAsideNotice.h"
#include "core/ListeningService.h"
#include "core/OperatingMode.h"
#include "core/ScenarioProfile.h"
#include "core/ServiceHTTPFailure.h"
#include "core/Speaker.h"
#include "core/SuggestionMode.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cerrno>

using cw::AppLanguage;
using cw::L10n;

namespace {

// Names that stay as they are in every language.
const QStringList kKeptNames{
    "Cuewright", "Ruvi", "OpenAI", "GPT-Live-1", "GPT-Live", "OPENAI_API_KEY", "BGE-M3", "Paraformer-zh-streaming",
    "Qwen", "GLM", "Kimi", "Python", "Ollama", "Docker", "PDF", "Markdown", "TXT", "DOCX", "SQLite/FTS5", "UTF-8",
    "UTF-16", "OCR", "HTTPS", "HTTP", "VAD", "Apple", "macOS", "API", "Chat Completions", "/v1", "MB", "CPU",
    "PulseAudio", "PipeWire",
};

// Collects every match of pattern in text and sorts them, so two texts that carry the same tokens
// in different orders compare equal. Duplicates are kept, so counts matter too: "{a} {a}" and
// "{a}" differ.
QStringList matches(const QString& pattern, const QString& text)
{
    QStringList found;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured());
    std::sort(found.begin(), found.end());
    return found;
}

bool hasHan(const QString& text)
{
    // Looks one UTF-16 unit at a time and returns true at the first unit in Han script.
    for (QChar c : text)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

// Expects the conversion to give a value. An empty optional makes value() throw, which ends the
// test with an error rather than a comparison failure.
QString traditional(const QString& simplified) { return cw::traditionalFromSimplified(simplified).value(); }

} // namespace

class TestL10n : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tableFilesAreClean()
    {
        // Every table file parses, and every row of every file made it into the table:
        // none malformed, no key twice (also not across files).
        const QStringList names = QDir(":/l10n").entryList({"*.json"}, QDir::Files);
        QVERIFY(names.contains("strings.json"));
        qsizetype rows = 0;
        for (const QString& name : names) {
            QFile file(":/l10n/" + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(name));
            QVERIFY2(document.isArray(), qPrintable(name));
            // Counts every array element, whatever it holds, so a row that L10n drops or merges
            // leaves entries() smaller than this sum.
            rows += document.array().size();
        }
        QCOMPARE(L10n::entries().size(), rows);
        QVERIFY(!L10n::entries().isEmpty());
    }

    void everyKeyHasAChineseValue()
    {
        // Checks each row: the value is not blank and is either the key itself or holds Han; it
        // has no surrounding whitespace; it has the same {name} placeholders, line breaks, digit
        // runs and ** bold markers as the key; and it keeps each kept name.
        for (const L10n::Entry& entry : L10n::entries()) {
            const QString& en = entry.english;
            const QString& zh = entry.simplifiedChinese;
            const QByteArray where = en.toUtf8();
            QVERIFY2(!zh.trimmed().isEmpty(), where);
            QVERIFY2(zh == en || hasHan(zh), where);
            QCOMPARE(zh.trimmed(), zh);
            QCOMPARE(matches(R"(\{[A-Za-z]+\})", zh), matches(R"(\{[A-Za-z]+\})", en));
            QCOMPARE(zh.count('\n'), en.count('\n'));
            QCOMPARE(matches(R"([0-9]+)", zh), matches(R"([0-9]+)", en));
            QCOMPARE(matches(R"(\*\*)", zh), matches(R"(\*\*)", en));
            for (const QString& name : kKeptNames)
                if (en.contains(name))
                    QVERIFY2(zh.contains(name), qPrintable(name + " in " + en));
            // Chinese sentences use full-width punctuation.
            QVERIFY2(!QRegularExpression(R"([,.;:?!](\s|$))").match(zh).hasMatch(), where);
        }
    }

    void languagesOfEveryKey()
    {
        for (const L10n::Entry& entry : L10n::entries()) {
            const QString& en = entry.english;
            const QString& zh = entry.simplifiedChinese;
            QCOMPARE(L10n::text(en, AppLanguage::english), en);
            QCOMPARE(L10n::text(en, AppLanguage::simplifiedChinese), zh);
            // Traditional is always derived from the Simplified text, never stored.
            QCOMPARE(L10n::text(en, AppLanguage::traditionalChinese), zh == en ? en : traditional(zh));
        }
        // Pins one concrete conversion, so a converter that returned its input unchanged would
        // still fail here.
        QCOMPARE(L10n::text("History", AppLanguage::traditionalChinese), QStringLiteral("歷史記錄"));
    }

    // Texts that the code shows must be keys byte for byte, or they stay English.
    void shownTextsAreKeys()
    {
        // Gathers the texts that enums and messages display. ListeningService is walked over four
        // named values, the others over allCases. simplifiedChinese gives an empty optional for
        // any text that is not a key.
        QStringList shown;
        for (auto s : cw::allCases<cw::Speaker>())
            shown << cw::displayText(s);
        for (auto m : cw::allCases<cw::OperatingMode>())
            shown << cw::displayText(m);
        for (auto p : cw::allCases<cw::ScenarioProfile>())
            shown << cw::rawValue(p);
        for (auto m : cw::allCases<cw::SuggestionMode>())
            shown << cw::label(m);
        for (auto e : cw::allCases<cw::EmbeddingService>())
            shown << cw::label(e);
        for (auto l : {cw::ListeningService::zipformer, cw::ListeningService::paraformer, cw::ListeningService::apple,
                       cw::ListeningService::openAI})
            shown << cw::label(l);
        for (auto b : cw::allCases<cw::AppBackground>())
            shown << cw::label(b) << cw::detail(b);
        for (auto k : cw::allCases<cw::ServiceHTTPFailure::Kind>())
            shown << cw::ServiceHTTPFailure::message(k);
        for (const QString& text : shown)
            QVERIFY2(L10n::simplifiedChinese(text).has_value(), qPrintable(text));
        // The note of a question that never reached generation, shown by the answer list.
        QCOMPARE(L10n::simplifiedChinese(QStringLiteral("Merged or skipped before generation.")),
                 std::optional(QStringLiteral("已合并或跳过，未发起生成。")));
        QCOMPARE(L10n::simplifiedChinese(cw::label(cw::ListeningService::zipformer)),
                 std::optional(QStringLiteral("本地 · Zipformer · 术语增强")));
    }

    void rules_data()
    {
        // "preferred" holds the system's language tags and only matters for AppLanguage::system.
        QTest::addColumn<QString>("text");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");

        const auto zh = AppLanguage::simplifiedChinese;
        const auto hant = AppLanguage::traditionalChinese;
        const auto en = AppLanguage::english;
        const QStringList none;
        // The service-failure message, used as the base for the cases with an " (HTTP n)" suffix.
        const QString unavailable = cw::ServiceHTTPFailure::message(cw::ServiceHTTPFailure::Kind::service);

        QTest::newRow("English keeps keys") << "History" << en << none << "History";
        // A zh-Hant tag chooses Traditional.
        QTest::newRow("system follows zh-Hant-TW") << "History" << AppLanguage::system << QStringList{"zh-Hant-TW"}
                                                   << "歷史記錄";
        // The expected English shows that an upper-case "ZH-cn" tag is not taken as Chinese.
        QTest::newRow("system with upper-case ZH-cn") << "History" << AppLanguage::system << QStringList{"ZH-cn"}
                                                      << "History";
        QTest::newRow("unknown text") << "Nothing knows this." << zh << none << "Nothing knows this.";
        // The counts 2, 0, 1 and 5 in the English must come through into the Chinese.
        QTest::newRow("crash scan counts")
            << "Matched reports: 2; unavailable folders: 0; skipped/unreadable candidates: 1. Most recent 5 matching "
               "reports only. Missing reports do not rule out a crash. Raw reports can belong to older builds."
            << zh << none
            << "匹配的报告：2；无法访问的文件夹：0；跳过或无法读取的候选：1。仅显示最近 5 份匹配报告。没有报告并不能排除崩溃。原始报告可能来自较早的版本。";
        QTest::newRow("empty") << "" << zh << none << "";
        // Reasons in parentheses are the program's words, translated; the server's English words
        // of earlier messages too; one it does not know is left out, never quoted in English.
        QTest::newRow("audio server reason") << "Cannot connect to the audio server (connection refused)." << zh
                                             << none << "无法连接到音频服务器（连接被拒绝）。";
        // The same translation for the capitalised reason that older messages carry.
        QTest::newRow("audio server reason of an earlier version")
            << "Cannot connect to the audio server (Connection refused)." << zh << none << "无法连接到音频服务器（连接被拒绝）。";
        QTest::newRow("audio connection lost") << "The connection to the audio server was lost (timed out)." << hant
                                               << none << "與音頻服務器的連接已中斷（超時）。";
        // The error number is carried into the translation.
        QTest::newRow("audio server error code") << "The audio server ended the capture stream (error 17)." << zh
                                                 << none << "音频服务器结束了采集流（错误 17）。";
        // A reason the rules don't know is dropped along with its parentheses.
        QTest::newRow("audio server reason unknown") << "The audio server ended the capture stream (Bad state)." << zh
                                                     << none << "音频服务器结束了采集流。";
        // The rate and channel count are taken over into the translated sentence.
        QTest::newRow("audio format") << "The audio format 44100 Hz, 9 channels cannot be recorded." << zh << none
                                      << "无法录制 44100 Hz、9 声道的音频格式。";
        QTest::newRow("file error keeps the name, translates the reason")
            << "The file “Report.pdf” could not be read (permission denied)." << zh << none
            << "无法读取文件“Report.pdf”（没有权限）。";
        QTest::newRow("file error of an earlier version")
            << "The file “Report.pdf” could not be read (No such file or directory)." << zh << none
            << "无法读取文件“Report.pdf”（未找到）。";
        // The parentheses inside the quoted name are part of the name, not a reason, so nothing is
        // dropped.
        QTest::newRow("file error without a reason") << "The file “(draft).md” could not be removed." << zh << none
                                                     << "无法删除文件“(draft).md”。";
        // A failed download keeps the file's and the host's names; why is one of the program's
        // sentences, translated; an earlier version's English from a library is left out.
        QTest::newRow("download failure keeps names, translates why")
            << "Download failed: bpe.vocab (example.org). The request timed out." << zh << none
            << "下载失败：bpe.vocab（example.org）。请求超时。";
        QTest::newRow("download failure, Traditional")
            << "Download failed: bpe.vocab (example.org). Could not connect to the server." << hant << none
            << traditional("下载失败：bpe.vocab（example.org）。无法连接到服务器。");
        QTest::newRow("download failure with a rule's sentence")
            << "Download failed: bpe.vocab (example.org). The file “bpe.vocab” could not be saved (disk full)." << zh
            << none << "下载失败：bpe.vocab（example.org）。无法保存文件“bpe.vocab”（磁盘已满）。";
        // The sentence about the HTTP failure is translated, and the host after it is kept.
        QTest::newRow("download refused by the host")
            << "Download failed: bpe.vocab (example.org). HTTP download failed: example.org" << zh << none
            << "下载失败：bpe.vocab（example.org）。HTTP 下载失败：example.org";
        // Trailing English from a library is dropped, and the full stop that came before it goes
        // too.
        QTest::newRow("download failure of an earlier version")
            << "Download failed: bpe.vocab (example.org). Connection refused" << zh << none
            << "下载失败：bpe.vocab（example.org）。";
        QTest::newRow("download failure without a source") << "Download failed: bpe.vocab" << zh << none
                                                            << "下载失败：bpe.vocab";
        // Names the rules keep stay as they are, also where Traditional Chinese is shown.
        const QString aside = QStringLiteral("/home/张伟/文档/Cuewright/knowledge/originals/Set aside 2026-01-02 03.04.05");
        QTest::newRow("stored copies set aside keep their folder")
            << cw::SetAsideNotice::text(aside) << zh << none
            << "知识库数据库中已不再列出的文档，其副本已保留在“" + aside + "”中；请重新导入以便检索。";
        // Only the template is converted and the folder is put in afterwards with arg, so the
        // path's characters are never converted.
        QTest::newRow("stored copies set aside keep their folder, Traditional")
            << cw::SetAsideNotice::text(aside) << hant << none
            << traditional("知识库数据库中已不再列出的文档，其副本已保留在“%1”中；请重新导入以便检索。").arg(aside);
        // Copies that could not be set aside: the path kept, the reason translated, or left
        // out with its parentheses where the system gave none the user can act on.
        const QString originals = QStringLiteral("/home/张伟/文档/Cuewright/knowledge/originals");
        const QString record = QStringLiteral("/home/张伟/文档/Cuewright/knowledge/set-aside.json");
        // %1 takes the path and %2 the full-width bracketed reason, or nothing when there is no
        // reason.
        const QString keptInPlace = QStringLiteral("知识库数据库中已不再列出的文档，其副本仍留在原来的存储位置：由于无法写入“%1”%2，"
                                                   "未能将它们移到单独的文件夹。可以写入后，下次启动时会再移动它们；"
                                                   "在此之前，请重新导入以便检索。");
        QTest::newRow("stored copies kept in place, disk full")
            << cw::SetAsideNotice::keptInPlaceText(originals, cw::FileReason::diskFull) << zh << none
            << keptInPlace.arg(originals, QStringLiteral("（磁盘已满）"));
        QTest::newRow("stored copies kept in place, no reason")
            << cw::SetAsideNotice::keptInPlaceText(record, cw::FileReason::none) << zh << none
            << keptInPlace.arg(record, QString());
        // Unlike the path, the bracketed reason goes through the conversion as well.
        QTest::newRow("stored copies kept in place, Traditional")
            << cw::SetAsideNotice::keptInPlaceText(record, cw::FileReason::isAFolder) << hant << none
            << traditional(keptInPlace).arg(record, traditional(QStringLiteral("（是文件夹）")));
        // A file name written in Simplified characters must come out unchanged in Traditional.
        QTest::newRow("file error keeps a Simplified name in Traditional")
            << "The file “简历.pdf” could not be read (permission denied)." << hant << none
            << traditional("无法读取文件“%1”（没有权限）。").arg(QStringLiteral("简历.pdf"));
        QTest::newRow("file not saved") << "The file “notes.md” could not be saved (read-only disk)." << zh << none
                                        << "无法保存文件“notes.md”（磁盘为只读）。";

        // Prefixes: the document name is never translated or converted.
        QTest::newRow("indexing prefix") << "Indexing Report 2024.pdf" << zh << none << "正在索引 Report 2024.pdf";
        QTest::newRow("re-indexing prefix") << "Re-indexing notes.md" << zh << none << "正在重建索引 notes.md";
        QTest::newRow("reader failure prefix")
            << "The document reader could not be loaded: libcw_documentreading.so: cannot open shared object file" << zh
            << none << "无法加载文档读取组件：libcw_documentreading.so: cannot open shared object file";
        QTest::newRow("reader failure, whole sentence")
            << "The document reader could not be loaded: it is missing or cannot be opened." << zh << none
            << "无法加载文档读取组件：组件缺失或无法打开。";
        QTest::newRow("prefix keeps a Simplified name in Traditional")
            << "Re-indexing 简历 后记.docx" << hant << none << "正在重建索引 简历 后记.docx";
        // A whole sentence in the table wins over the prefix rule that would otherwise match
        // "Indexing ".
        QTest::newRow("table before prefix: sentence")
            << "Indexing complete. Retrieval is local." << zh << none << "索引完成，检索在本机进行。";
        QTest::newRow("table before prefix: progress") << "Indexing documents…" << zh << none << "正在索引文档…";
        QTest::newRow("re-indexing sentence") << "Re-indexing complete." << zh << none << "重建索引完成。";
        // Without the space after the prefix, the text stays English.
        QTest::newRow("prefix needs its space") << "Indexingfoo" << zh << none << "Indexingfoo";

        // Service failures with the status suffix.
        QTest::newRow("failure with status") << unavailable + " (HTTP 503)" << zh << none
                                             << "服务暂不可用，请稍后重试。 (HTTP 503)";
        QTest::newRow("failure with status, Traditional") << unavailable + " (HTTP 503)" << hant << none
                                                          << "服務暫不可用，請稍後重試。 (HTTP 503)";
        // A four-digit status matches no suffix rule, so the whole text stays English.
        QTest::newRow("failure with four-digit status") << unavailable + " (HTTP 5030)" << zh << none
                                                        << unavailable + " (HTTP 5030)";

        // Status line.
        QTest::newRow("status line") << "Listening · Them ready · You ready" << zh << none
                                     << "正在监听 · 对方 已就绪 · 我 已就绪";
        QTest::newRow("status line, Traditional") << "Listening · Them ready · You ready" << hant << none
                                                  << "正在監聽 · 對方 已就緒 · 我 已就緒";
        // "Indexing a.pdf" goes through the prefix rule, and "Zed", which is unknown, stays as
        // written.
        QTest::newRow("status line with unknown and prefixed parts")
            << "Listening · Room ready · Indexing a.pdf · Zed" << zh << none
            << "正在监听 · 现场 已就绪 · 正在索引 a.pdf · Zed";
        // A separator without its trailing space doesn't split the line, so nothing is translated.
        QTest::newRow("status line needs its separator") << "Listening ·Them ready" << zh << none
                                                         << "Listening ·Them ready";

        // Keyring failure: the store's own reasons are translated, a service's error name
        // (dots and all) stays as the English shows it.
        QTest::newRow("keyring failure")
            << "Keyring access failed (locked). Unlock your login keyring and allow Cuewright access to the selected "
               "service credential."
            << zh << none << "密钥环访问失败（已锁定）。请解锁登录密钥环，并允许 Cuewright 访问所选服务的凭据。";
        QTest::newRow("keyring failure, Traditional")
            << "Keyring access failed (dismissed). Unlock your login keyring and allow Cuewright access to the "
               "selected service credential."
            << hant << none << "密鑰環訪問失敗（授權已取消）。請解鎖登錄密鑰環，並允許 Cuewright 訪問所選服務的憑據。";
        QTest::newRow("keyring failure with the service's error name")
            << "Keyring access failed (org.freedesktop.Secret.Error.NoSession). Unlock your login keyring and allow "
               "Cuewright access to the selected service credential."
            << zh << none
            << "密钥环访问失败（org.freedesktop.Secret.Error.NoSession）。请解锁登录密钥环，并允许 Cuewright 访问所选服务的凭据。";
        QTest::newRow("keyring time-out, Traditional")
            << "Keyring access failed (timed out). Unlock your login keyring and allow Cuewright access to the "
               "selected service credential."
            << hant << none << "密鑰環訪問失敗（超時）。請解鎖登錄密鑰環，並允許 Cuewright 訪問所選服務的憑據。";
        // Translated even without the closing parenthesis and the rest of the sentence.
        QTest::newRow("keyring failure without full stop")
            << "Keyring access failed (locked" << zh << none
            << "密钥环访问失败（已锁定）。请解锁登录密钥环，并允许 Cuewright 访问所选服务的凭据。";

        // Speaker status.
        QTest::newRow("connecting") << "Room: connecting to Live…" << zh << none << "现场：正在连接实时服务…";
        QTest::newRow("disconnected") << "You: disconnected — stop/start listening to retry." << zh << none
                                      << "我：连接已断开，请重新开始监听。";
        QTest::newRow("disconnected, Traditional") << "Them: disconnected — stop/start listening to retry." << hant
                                                   << none << "對方：連接已斷開，請重新開始監聽。";
        // Only known speaker labels are translated; any other leaves the whole line English.
        QTest::newRow("unknown speaker") << "Guest: connecting to Live…" << zh << none
                                         << "Guest: connecting to Live…";
        // A trailing space spoils the exact match, so the text stays as written.
        QTest::newRow("speaker status is exact") << "Room: connecting to Live… " << zh << none
                                                 << "Room: connecting to Live… ";

        // Pattern rules (ICU semantics).
        QTest::newRow("live authentication")
            << "Live authentication/access failed (invalid_api_key). Check the key." << zh << none
            << "实时服务验证失败（invalid_api_key），请检查密钥与模型权限。";
        // An upper-case letter in the code stops the match.
        QTest::newRow("live code is lower-case only")
            << "Live authentication/access failed (Invalid_Key)." << zh << none
            << "Live authentication/access failed (Invalid_Key).";
        QTest::newRow("live session") << "Live command/session failed (session_expired)" << zh << none
                                      << "实时会话请求失败（session_expired），请检查模型配置、权限和网络。";
        QTest::newRow("service authentication")
            << "Service authentication/access failed (403). Check Services." << zh << none
            << "服务身份验证或访问失败（403），请在“服务”中检查密钥与模型权限。";
        QTest::newRow("service rejected") << "Service rejected the request (422): bad field" << zh << none
                                          << "服务拒绝请求（422），请检查模型名称和配置。";
        // Arabic-Indic digits count as decimal digits and are copied as written.
        QTest::newRow("any Unicode decimal digit") << "Service rejected the request (٤٢٢)" << zh << none
                                                   << "服务拒绝请求（٤٢٢），请检查模型名称和配置。";
        QTest::newRow("service unavailable") << "Service is temporarily unavailable (503)." << hant << none
                                             << "服務暫不可用（503），請稍後重試。";
        // Whatever follows the matched part is dropped from the translation.
        QTest::newRow("request failed, anything after")
            << "Service request failed (HTTP 502) upstream said no" << zh << none
            << "服务请求失败（HTTP 502），请检查网络后重试。";
        // A line feed at the very end is kept after the translated text.
        QTest::newRow("final line feed stays outside the match")
            << "Service request failed (HTTP 502) x\n" << zh << none << "服务请求失败（HTTP 502），请检查网络后重试。\n";
        // A line feed with more text after it stops the match, and the text is returned unchanged.
        QTest::newRow("dot stops at a line break") << "Service request failed (HTTP 502)\nmore" << zh << none
                                                   << "Service request failed (HTTP 502)\nmore";
        QTest::newRow("anchored at the start") << "Error: Service request failed (HTTP 502)" << zh << none
                                               << "Error: Service request failed (HTTP 502)";
        QTest::newRow("digits required") << "Service request failed (HTTP )" << zh << none
                                         << "Service request failed (HTTP )";
    }

    // Every action and reason a file failure can name reads in each interface language: the
    // English sentence as the program has always written it, and Chinese sentences that keep the
    // file's name and the reason and leave no English behind. Each reason is one the system's
    // error numbers or Qt's errors lead to.
    void fileFailuresReadInEachLanguage_data()
    {
        // One row for each action word × reason word. The reason with value none is named "no
        // reason".
        QTest::addColumn<cw::FileAction>("action");
        QTest::addColumn<cw::FileReason>("reason");
        for (const auto& action : cw::kFileActionWords)
            for (const auto& reason : cw::kFileReasonWords)
                QTest::addRow("%s, %s", qPrintable(QString::fromUtf16(action.english)),
                              reason.value == cw::FileReason::none ? "no reason"
                                                                   : qPrintable(QString::fromUtf16(reason.english)))
                    << action.value << reason.value;
    }
    void fileFailuresReadInEachLanguage()
    {
        QFETCH(cw::FileAction, action);
        QFETCH(cw::FileReason, reason);
        // Takes the smallest error number below 4096 that fileReason maps to this reason. If none
        // does, the test fails on the next line.
        int errorNumber = -1;
        for (int candidate = 0; candidate < 4096 && errorNumber < 0; ++candidate)
            if (cw::fileReason(candidate) == reason)
                errorNumber = candidate;
        QVERIFY2(errorNumber >= 0, "a reason no error number leads to");

        const QString name = QStringLiteral("Report (v2).pdf");
        // The name has ASCII parentheses, which shows that they are not read as a reason. The
        // message holds only the file name, not the folder.
        const QString message = cw::fileError(QStringLiteral("/home/alex/") + name, action, errorNumber).message();
        const QString done = QString::fromUtf16(cw::wording(action).english);
        const QString why = QString::fromUtf16(cw::wording(reason).english);
        QCOMPARE(message, reason == cw::FileReason::none
                              ? QStringLiteral("The file “%1” could not be %2.").arg(name, done)
                              : QStringLiteral("The file “%1” could not be %2 (%3).").arg(name, done, why));
        QCOMPARE(L10n::text(message, AppLanguage::english), message);

        const QString simplified = L10n::text(message, AppLanguage::simplifiedChinese);
        QVERIFY2(simplified.contains(QStringLiteral("“") + name + QStringLiteral("”")), qPrintable(simplified));
        QString rest = simplified;
        // Removing the name, Latin letters included, leaves only the translated wording, which
        // must hold Han and no Latin letters.
        rest.remove(name);
        QVERIFY2(hasHan(rest) && !rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(simplified));
        QVERIFY2(simplified.contains(QString::fromUtf16(cw::wording(reason).chinese)), qPrintable(simplified));
        // Brackets only around a reason.
        QCOMPARE(simplified.contains(QChar(0xff08)), reason != cw::FileReason::none);
        // The name has no Han, so converting the whole Simplified sentence must give exactly the
        // Traditional result.
        QCOMPARE(L10n::text(message, AppLanguage::traditionalChinese), traditional(simplified));
    }

    void rules()
    {
        QFETCH(QString, text);
        QFETCH(AppLanguage, language);
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        // The language tags in preferred go to L10n::text in every row, but only the
        // AppLanguage::system rows use them.
        QCOMPARE(L10n::text(text, language, preferred), expected);
    }
};

QTEST_GUILESS_MAIN(TestL10n)
#include "tst_l10n.moc"
