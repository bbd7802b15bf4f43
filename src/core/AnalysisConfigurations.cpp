/*
 * Serves the bundled reference table of answer configurations and answers lookups against it. The
 * resource file is decoded once, on first use, into the rows plus a rank-sorted copy of the ranked
 * rows. A ScopedTable can swap in another table through an atomic pointer that every accessor
 * checks first, and each swap carries a new generation number. Lookups scan the rows linearly by
 * exact model id. The recommendation check also consults a fixed featured list whose entries all
 * imply low thinking.
 */
#include "core/AnalysisConfigurations.h"

#include "core/AppSettings.h"
#include "core/ServiceGuide.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>

namespace cw {

namespace {

// Every part of a table is stored together so the accessors always see rows, ranked rows and
// generation from the same table.
struct Table {
    QList<AnalysisConfiguration> rows;
    QList<AnalysisConfiguration> topFive;
    quint64 generation = 0;
};

Table makeTable(QList<AnalysisConfiguration> rows, quint64 generation)
{
    // The rows are moved into the table before the ranked copies are taken from them.
    Table table{std::move(rows), {}, generation};
    for (const AnalysisConfiguration& row : table.rows)
        if (row.rank)
            table.topFive.append(row);
    // The stable sort keeps file order among equal ranks: ranks 2, 1, 2 come out as 1, then the
    // first 2, then the second.
    std::stable_sort(table.topFive.begin(), table.topFive.end(),
                     [](const AnalysisConfiguration& a, const AnalysisConfiguration& b) { return *a.rank < *b.rank; });
    return table;
}

const Table& loadedTable()
{
    // A function-local static is initialised exactly once, on first call, even when several
    // threads call it; a file that cannot be opened gives an empty table with generation 0.
    static const Table table = [] {
        QFile file(AnalysisConfigurations::resourcePath);
        if (!file.open(QIODevice::ReadOnly))
            return makeTable({}, 0);
        return makeTable(AnalysisConfigurations::decode(file.readAll()), 0);
    }();
    return table;
}

// Null means the loaded table is in use.
std::atomic<const Table*> g_override{nullptr};
// Starts at 1, so a replacement table never shares generation 0 with the loaded one.
std::atomic<quint64> g_nextGeneration{1};

const Table& table()
{
    // The acquire load pairs with the release stores in ScopedTable, so a swapped-in table is
    // fully built before it is read.
    if (const Table* replaced = g_override.load(std::memory_order_acquire))
        return *replaced;
    return loadedTable();
}

} // namespace

QString FeaturedAnalysisConfiguration::title() const
{
    return name + QStringLiteral(" · Low · ") + cw::name(processing);
}

QList<AnalysisConfiguration> AnalysisConfigurations::decode(const QByteArray& document)
{
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    // A parse error or a top-level value that is not an array both give an empty table.
    if (error.error != QJsonParseError::NoError || !parsed.isArray())
        return {};
    QList<AnalysisConfiguration> rows;
    for (const QJsonValue& value : parsed.array()) {
        auto row = AnalysisConfiguration::fromJson(value);
        // One bad row discards the whole document, not just that row.
        if (!row)
            return {};
        rows.append(std::move(*row));
    }
    return rows;
}

// These return references into the table in use, and the references stay valid only while that
// table does.
const QList<AnalysisConfiguration>& AnalysisConfigurations::all() { return table().rows; }

const QList<AnalysisConfiguration>& AnalysisConfigurations::topFive() { return table().topFive; }

quint64 AnalysisConfigurations::generation() { return table().generation; }

const QList<FeaturedAnalysisConfiguration>& AnalysisConfigurations::featured()
{
    static const QList<FeaturedAnalysisConfiguration> list{
        {ReasoningService::separateOpenAI, QStringLiteral("gpt-6-sol"), QStringLiteral("GPT-6 Sol"),
         AnalysisProcessing::fast,
         QStringLiteral("Strong reasoning balanced with response speed, for technical interviews."),
         QStringLiteral("推理能力强，兼顾响应速度，适合专业技术面试。")},
        {ReasoningService::separateOpenAI, QStringLiteral("gpt-6-luna"), QStringLiteral("GPT-6 Luna"),
         AnalysisProcessing::fast, QStringLiteral("Fast generation at very low cost, for frequent live questions."),
         QStringLiteral("高速生成、成本极低，适合高频实时问答。")},
        {ReasoningService::deepSeek, QStringLiteral("deepseek-flash"), QStringLiteral("DeepSeek Flash"),
         AnalysisProcessing::standard, QStringLiteral("Excellent Chinese comprehension with balanced speed and value."),
         QStringLiteral("中文理解出色，速度与性价比兼顾。")},
        {ReasoningService::glm, QStringLiteral("glm-5.3-flashx"), QStringLiteral("GLM-5.3 FlashX"),
         AnalysisProcessing::standard, QStringLiteral("Very fast output, for quickly composing longer answers."),
         QStringLiteral("生成速度极快，适合需要快速组织长回答的场景。")},
    };
    return list;
}

QString AnalysisConfigurations::topReason(qint64 rank, AppLanguage language)
{
    switch (rank) {
    case 1: return ServiceGuide::text(QStringLiteral("Balanced quality and speed"), QStringLiteral("质量速度最平衡"), language);
    case 2:
        return ServiceGuide::text(QStringLiteral("Quick Chinese answers at low cost"), QStringLiteral("中文快答且成本低"),
                                  language);
    case 3:
        return ServiceGuide::text(QStringLiteral("Very fast first token, very low cost"),
                                  QStringLiteral("极快首字，费用极低"), language);
    case 4:
        return ServiceGuide::text(QStringLiteral("Stronger reasoning for complex technical questions"),
                                  QStringLiteral("复杂技术题质量更高"), language);
    case 5:
        return ServiceGuide::text(QStringLiteral("Fast output; verify time to the visible answer"),
                                  QStringLiteral("生成极快，需测首答"), language);
    // Rank 0, negative ranks and ranks above 5 have no reason.
    default: return {};
    }
}

QList<AnalysisConfiguration> AnalysisConfigurations::rows(const QString& model)
{
    QList<AnalysisConfiguration> found;
    for (const AnalysisConfiguration& row : all())
        if (row.model == model)
            found.append(row);
    return found;
}

QList<AnalysisProcessing> AnalysisConfigurations::processingModes(const QString& model)
{
    QList<AnalysisProcessing> modes;
    const auto matching = rows(model);
    // The loop follows allCases order, so the result's order does not depend on where the rows sit
    // in the file.
    for (AnalysisProcessing processing : allCases<AnalysisProcessing>()) {
        const bool offered = std::any_of(matching.begin(), matching.end(),
                                         [&](const AnalysisConfiguration& row) { return row.processing == processing; });
        if (offered)
            modes.append(processing);
    }
    return modes;
}

bool AnalysisConfigurations::recommended(const QString& model, AnalysisThinking thinking, AnalysisProcessing processing)
{
    // Featured entries count only for low thinking, and they match on model and processing alone,
    // whether or not the table has a row for them.
    if (thinking == AnalysisThinking::low)
        for (const FeaturedAnalysisConfiguration& item : featured())
            if (item.model == model && item.processing == processing)
                return true;
    const auto& table = all();
    return std::any_of(table.begin(), table.end(), [&](const AnalysisConfiguration& row) {
        return row.model == model && row.thinking == thinking && row.processing == processing && row.recommended;
    });
}

bool AnalysisConfigurations::modelIsRecommended(const QString& model)
{
    const auto& table = all();
    return std::any_of(table.begin(), table.end(),
                       [&](const AnalysisConfiguration& row) { return row.model == model && row.recommended; });
}

std::optional<AnalysisConfiguration> AnalysisConfigurations::selection(const AppSettings& settings)
{
    // Without a standard route there is no row to match, whatever the model.
    if (!settings.analysisStandardRoute())
        return std::nullopt;
    const QString model = settings.analysisModel();
    const AnalysisThinking thinking = settings.analysisThinking();
    const AnalysisProcessing processing = settings.analysisProcessing();
    // The first matching row in file order wins if the table has duplicates.
    for (const AnalysisConfiguration& row : all())
        if (row.model == model && row.thinking == thinking && row.processing == processing)
            return row;
    return std::nullopt;
}

struct AnalysisConfigurations::ScopedTable::Saved {
    Table table;
    const Table* previous = nullptr;
};

AnalysisConfigurations::ScopedTable::ScopedTable(QList<AnalysisConfiguration> rows)
    : m_saved(std::make_unique<Saved>(Saved{makeTable(std::move(rows), g_nextGeneration.fetch_add(1)), g_override.load()}))
{
    g_override.store(&m_saved->table, std::memory_order_release);
}

AnalysisConfigurations::ScopedTable::~ScopedTable()
{
    g_override.store(m_saved->previous, std::memory_order_release);
}

} // namespace cw
