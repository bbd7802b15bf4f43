/*
 * Chooses between two texts written side by side by the resolved interface language, and holds
 * fixed price notes for one live model and two embedding models. Every price note goes through
 * text, so its Chinese form also gets the Traditional conversion. Any other model ID gets the
 * unknown-price note.
 */
#include "core/ServiceGuide.h"

namespace cw {

QString ServiceGuide::text(const QString& english, const QString& chinese, AppLanguage language,
                           const QStringList& preferredLanguages)
{
    if (!usesChinese(language, preferredLanguages))
        return english;
    if (!usesTraditionalChinese(language, preferredLanguages))
        return chinese;
    // When conversion gives nothing, the Simplified text is shown rather than no text.
    return traditionalFromSimplified(chinese).value_or(chinese);
}

QString ServiceGuide::text(const QString& english, const QString& chinese, AppLanguage language)
{
    // System preferred languages are read only when the setting follows the system; for a chosen
    // language an empty list is passed.
    return text(english, chinese, language,
                language == AppLanguage::system ? systemPreferredLanguages() : QStringList());
}

QString ServiceGuide::unknown(AppLanguage language)
{
    return text(QStringLiteral("Pricing is set by this model's provider; no verified price for this selection. "
                               "Check its billing page before use."),
                QStringLiteral("当前选择暂无已核对报价，价格由模型服务商决定，请以其计费页面为准。"), language);
}

QString ServiceGuide::livePrice(const QString& model, AppLanguage language)
{
    // Only the exact ID "gpt-live-1" has a price; any other spelling, including other letter case,
    // gets the unknown note.
    if (model != QLatin1String("gpt-live-1"))
        return unknown(language);
    return text(QStringLiteral("GPT-Live-1: $0.05/min per session, billed per second. Remote Meeting with system audio "
                               "+ microphone opens two sessions: about $0.10/min. Connected silence also counts. "
                               "Backend model/tool usage is extra."),
                QStringLiteral("GPT-Live-1：每路会话 $0.05/分钟，按秒计费。远程会议同时开启系统音频和麦克风时为两路，"
                               "约 $0.10/分钟。连接期间的静音也计时；后端模型/工具另计费。"),
                language);
}

QString ServiceGuide::embeddingPrice(const QString& model, AppLanguage language, bool compact)
{
    QString price;
    // Prices are dollars per million input tokens; text-embedding-3-large with compact set gives
    // "$0.13 / 1M input tokens".
    if (model == QLatin1String("text-embedding-3-small"))
        price = QStringLiteral("0.02");
    else if (model == QLatin1String("text-embedding-3-large"))
        price = QStringLiteral("0.13");
    else
        return unknown(language);

    // The compact form leaves out the model name and the note on what is charged.
    if (compact)
        return text(QStringLiteral("$") + price + QStringLiteral(" / 1M input tokens"),
                    QStringLiteral("每百万输入 token $") + price, language);
    return text(model + QStringLiteral(": $") + price
                    + QStringLiteral(" per 1M input tokens. Charged for document indexing and query embeddings; "
                                     "re-indexing sends the text again."),
                model + QStringLiteral("：每百万输入 token $") + price
                    + QStringLiteral("。文档建库与检索问题的向量化均计费；重新建库会再次处理文本。"),
                language);
}

} // namespace cw
