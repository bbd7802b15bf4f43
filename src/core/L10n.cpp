#include "core/L10n.h"

#include "core/FileError.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SetAsideNotice.h"
#include "support/IcuRegex.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace cw {

namespace {

struct Table {
    QList<L10n::Entry> entries;
    QHash<QString, QString> byEnglish;
    QHash<QString, QString> bySimplified; // the first row with that Chinese wins
};

// Each row is a two-string array [English, Simplified Chinese]. A malformed row or a repeated
// key is skipped (the first one wins); the table test rejects both, so this only guards a
// broken build from failing at run time.
Table loadTable()
{
    Table table;
    // strings.json holds the lower layers' texts; each window family adds its own
    // strings-<area>.json beside it, read after it in name order.
    QStringList names = QDir(QStringLiteral(":/l10n")).entryList({QStringLiteral("*.json")}, QDir::Files,
                                                                  QDir::Name);
    names.removeAll(QStringLiteral("strings.json"));
    names.prepend(QStringLiteral("strings.json"));
    for (const QString& name : std::as_const(names)) {
        QFile file(QStringLiteral(":/l10n/") + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
        table.entries.reserve(table.entries.size() + rows.size());
        table.byEnglish.reserve(table.byEnglish.size() + rows.size());
        for (const QJsonValue& row : rows) {
            const QJsonArray pair = row.toArray();
            if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
                continue;
            L10n::Entry entry{pair.at(0).toString(), pair.at(1).toString()};
            if (entry.english.isEmpty() || table.byEnglish.contains(entry.english))
                continue;
            table.byEnglish.insert(entry.english, entry.simplifiedChinese);
            if (!table.bySimplified.contains(entry.simplifiedChinese))
                table.bySimplified.insert(entry.simplifiedChinese, entry.english);
            table.entries.append(std::move(entry));
        }
    }
    return table;
}

const Table& table()
{
    static const Table instance = loadTable();
    return instance;
}

struct PatternRule {
    text::IcuRegex pattern;
    QString replacement;
    // The group (from 1) that holds a reason in parentheses, translated on its own; 0 for none.
    int reason = 0;
};

// The reasons sentences name in parentheses: the file failures' from their own list, and the
// system's and audio server's English words that messages written by earlier versions carry.
const QHash<QString, QString>& reasonWords()
{
    static const QHash<QString, QString> words = [] {
        QHash<QString, QString> all{
            {QStringLiteral("No such file or directory"), QStringLiteral("未找到")},
            {QStringLiteral("Not a directory"), QStringLiteral("未找到")},
            {QStringLiteral("Permission denied"), QStringLiteral("没有权限")},
            {QStringLiteral("Operation not permitted"), QStringLiteral("没有权限")},
            {QStringLiteral("No space left on device"), QStringLiteral("磁盘已满")},
            {QStringLiteral("Disk quota exceeded"), QStringLiteral("磁盘已满")},
            {QStringLiteral("Read-only file system"), QStringLiteral("磁盘为只读")},
            {QStringLiteral("Is a directory"), QStringLiteral("是文件夹")},
            {QStringLiteral("Too many open files"), QStringLiteral("打开的文件过多")},
            {QStringLiteral("Input/output error"), QStringLiteral("读写出错")},
            {QStringLiteral("File too large"), QStringLiteral("文件过大")},
            {QStringLiteral("access denied"), QStringLiteral("访问被拒绝")},
            {QStringLiteral("Access denied"), QStringLiteral("访问被拒绝")},
            {QStringLiteral("connection refused"), QStringLiteral("连接被拒绝")},
            {QStringLiteral("Connection refused"), QStringLiteral("连接被拒绝")},
            {QStringLiteral("timed out"), QStringLiteral("超时")},
            {QStringLiteral("Timeout"), QStringLiteral("超时")},
            {QStringLiteral("connection ended"), QStringLiteral("连接已终止")},
            {QStringLiteral("Connection terminated"), QStringLiteral("连接已终止")},
            {QStringLiteral("no such server"), QStringLiteral("找不到服务器")},
            {QStringLiteral("Invalid server"), QStringLiteral("找不到服务器")},
            {QStringLiteral("no such device"), QStringLiteral("找不到设备")},
            {QStringLiteral("No such entity"), QStringLiteral("找不到设备")},
            {QStringLiteral("not supported"), QStringLiteral("不支持")},
            {QStringLiteral("Not supported"), QStringLiteral("不支持")},
            {QStringLiteral("busy"), QStringLiteral("设备忙")},
            {QStringLiteral("Device or resource busy"), QStringLiteral("设备忙")},
            {QStringLiteral("protocol mismatch"), QStringLiteral("协议不兼容")},
            {QStringLiteral("Protocol error"), QStringLiteral("协议不兼容")},
            {QStringLiteral("Incompatible protocol version"), QStringLiteral("协议不兼容")},
        };
        for (const auto& row : kFileReasonWords)
            if (row.value != FileReason::none)
                all.insert(QString::fromUtf16(row.english), QString::fromUtf16(row.chinese));
        return all;
    }();
    return words;
}

// A reason in Chinese; empty for a library's words we do not know, which a Chinese sentence
// leaves out rather than quote in English.
QString reasonText(const QString& reason)
{
    if (const auto it = reasonWords().constFind(reason); it != reasonWords().cend())
        return *it;
    static const text::IcuRegex code(u"^error (\\d+)$");
    if (code.find(reason))
        return code.replaceAll(reason, QStringLiteral("错误 $1"));
    return {};
}

// The rule's replacement in the script `display` gives, with its groups put in as they stand (a
// file's or a folder's name is never converted) and the reason translated; an unknown reason is
// left out with its parentheses.
QString applyRule(const PatternRule& rule, const QString& text, const std::function<QString(const QString&)>& display)
{
    const QString with = display(rule.replacement);
    if (rule.reason == 0)
        return rule.pattern.replaceAll(text, with);
    const auto match = rule.pattern.firstMatch(text);
    if (!match)
        return text;
    QString out;
    for (qsizetype i = 0; i < with.size(); ++i) {
        if (with.at(i) == QLatin1Char('$') && i + 1 < with.size() && with.at(i + 1).isDigit()) {
            const int group = with.at(i + 1).digitValue();
            const QString value = match->groups.value(group - 1).in(text).toString();
            ++i;
            if (group != rule.reason) {
                out += value;
                continue;
            }
            const QString reason = reasonText(value);
            if (!reason.isEmpty()) {
                out += display(reason);
            } else {
                // "（$n）" goes as a whole.
                if (out.endsWith(QChar(0xff08)))
                    out.chop(1);
                if (i + 1 < with.size() && with.at(i + 1) == QChar(0xff09))
                    ++i;
            }
            continue;
        }
        out += with.at(i);
    }
    return out;
}

const std::vector<PatternRule>& patternRules()
{
    static const std::vector<PatternRule> rules = [] {
        std::vector<PatternRule> all;
        all.push_back(PatternRule{text::IcuRegex(u"^Live authentication/access failed \\(([a-z_]+)\\).*$"),
                                  QStringLiteral("实时服务验证失败（$1），请检查密钥与模型权限。")});
        all.push_back(PatternRule{text::IcuRegex(u"^Live command/session failed \\(([a-z_]+)\\).*$"),
                                  QStringLiteral("实时会话请求失败（$1），请检查模型配置、权限和网络。")});
        all.push_back(PatternRule{text::IcuRegex(u"^Service authentication/access failed \\((\\d+)\\).*$"),
                                  QStringLiteral("服务身份验证或访问失败（$1），请在“服务”中检查密钥与模型权限。")});
        all.push_back(PatternRule{text::IcuRegex(u"^Service rejected the request \\((\\d+)\\).*$"),
                                  QStringLiteral("服务拒绝请求（$1），请检查模型名称和配置。")});
        all.push_back(PatternRule{text::IcuRegex(u"^Service is temporarily unavailable \\((\\d+)\\).*$"),
                                  QStringLiteral("服务暂不可用（$1），请稍后重试。")});
        all.push_back(PatternRule{text::IcuRegex(u"^Service request failed \\(HTTP (\\d+)\\).*$"),
                                  QStringLiteral("服务请求失败（HTTP $1），请检查网络后重试。")});
        // Audio-server failures end with why, in the program's words.
        all.push_back(PatternRule{text::IcuRegex(u"^Cannot connect to the audio server \\((.*)\\)\\.$"),
                                  QStringLiteral("无法连接到音频服务器（$1）。"), 1});
        all.push_back(PatternRule{text::IcuRegex(u"^The audio server did not report its devices \\((.*)\\)\\.$"),
                                  QStringLiteral("音频服务器未报告其设备（$1）。"), 1});
        all.push_back(PatternRule{text::IcuRegex(u"^The audio server could not open the capture stream \\((.*)\\)\\.$"),
                                  QStringLiteral("音频服务器无法打开采集流（$1）。"), 1});
        all.push_back(PatternRule{text::IcuRegex(u"^The connection to the audio server was lost \\((.*)\\)\\.$"),
                                  QStringLiteral("与音频服务器的连接已中断（$1）。"), 1});
        all.push_back(PatternRule{text::IcuRegex(u"^The audio server ended the capture stream \\((.*)\\)\\.$"),
                                  QStringLiteral("音频服务器结束了采集流（$1）。"), 1});
        all.push_back(PatternRule{text::IcuRegex(u"^The capture could not follow the new audio output \\((.*)\\)\\.$"),
                                  QStringLiteral("采集无法跟随新的音频输出（$1）。"), 1});
        all.push_back(PatternRule{text::IcuRegex(u"^The audio format (\\S+) Hz, (\\d+) channels cannot be recorded\\.$"),
                                  QStringLiteral("无法录制 $1 Hz、$2 声道的音频格式。")});
        // A model file name alone (no source was tried); it is not translated.
        all.push_back(PatternRule{text::IcuRegex(u"^Download failed: (.*)$"), QStringLiteral("下载失败：$1")});
        // Where stored copies the knowledge database did not list were set aside; the folder is kept.
        all.push_back(PatternRule{text::IcuRegex(SetAsideNotice::pattern()),
                                  QStringLiteral("知识库数据库中已不再列出的文档，其副本已保留在“$1”中；请重新导入以便检索。")});
        // Where they could not be set aside: the path kept, the reason translated.
        all.push_back(PatternRule{text::IcuRegex(SetAsideNotice::keptInPlacePattern()),
                                  QStringLiteral("知识库数据库中已不再列出的文档，其副本仍留在原来的存储位置：由于无法写入“$1”（$2），"
                                                 "未能将它们移到单独的文件夹。可以写入后，下次启动时会再移动它们；在此之前，"
                                                 "请重新导入以便检索。"),
                                  2});
        // The crash-record scan's counts, shown by the diagnostics sheet.
        all.push_back(PatternRule{text::IcuRegex(u"^Matched reports: (\\d+); unavailable folders: (\\d+); skipped/unreadable candidates: "
                                                 u"(\\d+)\\. Most recent 5 matching reports only\\. Missing reports do not rule out a "
                                                 u"crash\\. Raw reports can belong to older builds\\.$"),
                                  QStringLiteral("匹配的报告：$1；无法访问的文件夹：$2；跳过或无法读取的候选：$3。仅显示最近 5 份匹配报告。"
                                                 "没有报告并不能排除崩溃。原始报告可能来自较早的版本。")});
        // File failures, from their one list: the name is kept, the reason translated.
        for (const auto& row : kFileActionWords)
            all.push_back(PatternRule{
                text::IcuRegex(fileSentencePattern(row.value)),
                QString::fromUtf16(row.chinese)
                    .replace(QLatin1String("%1"), QLatin1String("$1"))
                    .replace(QLatin1String("%2"), QLatin1String("$2")),
                2});
        return all;
    }();
    return rules;
}

// Lines that carry a document name or a system's reason after a fixed English prefix.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 4> kPrefixes{{
    {u"Indexing ", u"正在索引 "},
    {u"Re-indexing ", u"正在重建索引 "},
    // The loader's own reason follows, as the system gives it.
    {u"The document reader could not be loaded: ", u"无法加载文档读取组件："},
    // A model host follows.
    {u"HTTP download failed: ", u"HTTP 下载失败："},
}};

constexpr std::array<const char16_t*, 3> kSpeakers{u"Them", u"You", u"Room"};

const QString kStatusPrefix = QStringLiteral("Listening · ");
const QString kStatusSeparator = QStringLiteral(" · ");
const QString kReadySuffix = QStringLiteral(" ready");
const QString kKeyringPrefix = QStringLiteral("Keyring access failed (");

// The reasons KeychainAccessError names; anything else is a service's error name.
QString keyringReason(const QString& reason)
{
    static const std::pair<QLatin1String, const char*> reasons[] = {
        {QLatin1String("locked"), "已锁定"},
        {QLatin1String("dismissed"), "授权已取消"},
        {QLatin1String("unavailable"), "不可用"},
        {QLatin1String("unknown error"), "未知错误"},
        {QLatin1String("timed out"), "超时"},
        {QLatin1String("access denied"), "访问被拒绝"},
        {QLatin1String("cancelled"), "已取消"},
        {QLatin1String("invalid reply"), "回复无效"},
    };
    for (const auto& [english, chinese] : reasons)
        if (reason == english)
            return QString::fromUtf8(chinese);
    return reason;
}

class Translator {
public:
    explicit Translator(bool traditional) : m_traditional(traditional) {}

    // The text in Chinese (Simplified or Traditional as chosen); unchanged when unknown.
    QString translate(const QString& text) const
    {
        const Table& t = table();
        if (const auto it = t.byEnglish.constFind(text); it != t.byEnglish.cend())
            return shown(text, *it);

        // After the table, so that whole sentences beginning with a prefix word
        // ("Indexing complete. …") get their own translation. The rest is a document
        // name and stays exactly as it is.
        for (const auto& [english, chinese] : kPrefixes) {
            const QString prefix = QString::fromUtf16(english);
            if (text.startsWith(prefix))
                return toDisplay(QString::fromUtf16(chinese)) + text.mid(prefix.size());
        }

        const QString simplified = ruleForm(text);
        if (simplified != text)
            return toDisplay(simplified);
        // The rules give their own display form: what they keep of the text stays as it is.
        for (const PatternRule& rule : patternRules())
            if (rule.pattern.find(text))
                return applyRule(rule, text, [this](const QString& chinese) { return toDisplay(chinese); });
        return text;
    }

private:
    QString shown(const QString& text, const QString& simplified) const
    {
        return simplified == text ? text : toDisplay(simplified);
    }

    QString toDisplay(const QString& simplified) const
    {
        if (!m_traditional)
            return simplified;
        return traditionalFromSimplified(simplified).value_or(simplified);
    }

    // The Simplified Chinese form of texts with variable parts that take more than a pattern
    // rule; the text unchanged when none applies.
    QString ruleForm(const QString& text) const
    {
        if (const auto kind = ServiceHTTPFailure::kindFromSafeMessage(text)) {
            const QString message = ServiceHTTPFailure::message(*kind);
            if (const auto chinese = L10n::simplifiedChinese(message))
                return *chinese + text.mid(message.size());
        }

        if (text.startsWith(kStatusPrefix)) {
            QStringList parts = text.split(kStatusSeparator);
            for (QString& part : parts) {
                if (part.endsWith(kReadySuffix))
                    part = translate(part.chopped(kReadySuffix.size())) + QStringLiteral(" 已就绪");
                else
                    part = translate(part);
            }
            return parts.join(kStatusSeparator);
        }

        if (text.startsWith(kKeyringPrefix)) {
            // The reason in the parentheses: one of the store's words, translated, or the
            // service's own error name (which has dots of its own), kept as it is.
            const qsizetype start = kKeyringPrefix.size();
            const qsizetype stop = text.indexOf(QStringLiteral(")."), start);
            const QString reason = stop < 0 ? text.mid(start) : text.mid(start, stop - start);
            return QStringLiteral("密钥环访问失败（") + keyringReason(reason)
                + QStringLiteral("）。请解锁登录密钥环，并允许 Cuewright 访问所选服务的凭据。");
        }

        for (const char16_t* speakerText : kSpeakers) {
            const QString speaker = QString::fromUtf16(speakerText);
            if (text == speaker + QStringLiteral(": connecting to Live…"))
                return translate(speaker) + QStringLiteral("：正在连接实时服务…");
            if (text == speaker + QStringLiteral(": disconnected — stop/start listening to retry."))
                return translate(speaker) + QStringLiteral("：连接已断开，请重新开始监听。");
        }

        if (const auto failed = downloadFailure(text))
            return *failed;

        return text;
    }

    // "Download failed: NAME (HOST). WHY": the name and host stay, the reason is one of the
    // program's sentences, translated; words the table does not know (an earlier version's
    // English from a library) are left out rather than quoted in a Chinese sentence.
    std::optional<QString> downloadFailure(const QString& text) const
    {
        static const text::IcuRegex pattern(u"^Download failed: (.+?) \\(([^()]*)\\)\\. (.+)$");
        const auto match = pattern.firstMatch(text);
        if (!match)
            return std::nullopt;
        QString chinese = QStringLiteral("下载失败：") + match->groups[0].in(text).toString() + QStringLiteral("（")
                          + match->groups[1].in(text).toString() + QStringLiteral("）。");
        const QString reason = match->groups[2].in(text).toString();
        const QString translated = translate(reason);
        if (translated != reason)
            chinese += translated;
        return chinese;
    }

    bool m_traditional;
};

} // namespace

QString L10n::text(const QString& text, AppLanguage language, const QStringList& preferredLanguages)
{
    if (!usesChinese(language, preferredLanguages))
        return text;
    return Translator(usesTraditionalChinese(language, preferredLanguages)).translate(text);
}

QString L10n::text(const QString& text, AppLanguage language)
{
    return L10n::text(text, language,
                      language == AppLanguage::system ? systemPreferredLanguages() : QStringList());
}

const QList<L10n::Entry>& L10n::entries() { return table().entries; }

std::optional<QString> L10n::simplifiedChinese(const QString& english)
{
    const Table& t = table();
    if (const auto it = t.byEnglish.constFind(english); it != t.byEnglish.cend())
        return *it;
    return std::nullopt;
}

std::optional<QString> L10n::english(const QString& simplified)
{
    const Table& t = table();
    if (const auto it = t.bySimplified.constFind(simplified); it != t.bySimplified.cend())
        return *it;
    return std::nullopt;
}

} // namespace cw
