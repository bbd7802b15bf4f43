#pragma once

#include "core/AnalysisConfiguration.h"
#include "core/AppLanguage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace cw {

struct AppSettings;

// A configuration worth pointing out in the setup guide; all of them use the thinking
// level `low`.
struct FeaturedAnalysisConfiguration {
    ReasoningService service = ReasoningService::separateOpenAI;
    QString model;
    QString name;
    AnalysisProcessing processing = AnalysisProcessing::standard;
    QString english;
    QString chinese;

    // "GPT-6 Sol · Low · Fast"
    QString title() const;

    bool operator==(const FeaturedAnalysisConfiguration&) const = default;
};

// The reference table shipped with the application (":/analysis/AnalysisConfigurations.json"),
// read once, and the questions the setup guide and the settings ask of it. A missing or
// broken table reads as empty: then only `standard` processing is offered, no row matches,
// and only the featured configurations count as recommended.
class AnalysisConfigurations {
public:
    static inline const QString resourcePath = QStringLiteral(":/analysis/AnalysisConfigurations.json");

    // The rows in file order.
    static const QList<AnalysisConfiguration>& all();
    static const QList<FeaturedAnalysisConfiguration>& featured();
    // The ranked rows in ascending rank, equal ranks in file order; not cut to five.
    static const QList<AnalysisConfiguration>& topFive();
    // The reason shown beside rank 1 to 5; empty for any other rank.
    static QString topReason(qint64 rank, AppLanguage language);

    // Rows of exactly this model id (no trimming or case change), in file order.
    static QList<AnalysisConfiguration> rows(const QString& model);
    // The tiers the model has rows for, in the order standard, fast, ultrafast.
    static QList<AnalysisProcessing> processingModes(const QString& model);
    static bool recommended(const QString& model, AnalysisThinking thinking, AnalysisProcessing processing);
    static bool modelIsRecommended(const QString& model);

    // The row describing the settings' answer configuration, when the endpoint has a route.
    static std::optional<AnalysisConfiguration> selection(const AppSettings& settings);

    // A table document: a JSON array of rows. Any fault in any row gives the empty list.
    static QList<AnalysisConfiguration> decode(const QByteArray& document);

    // Changes whenever the table in use changes (only tests replace it), so values derived
    // from the table can be cached against it.
    static quint64 generation();

    // For tests: the table in use is `rows` while the object lives. Tables nest, so destroy
    // them in reverse order of creation. Not thread-safe; create and destroy it on the thread
    // that reads the table.
    class ScopedTable {
    public:
        explicit ScopedTable(QList<AnalysisConfiguration> rows);
        ~ScopedTable();
        ScopedTable(const ScopedTable&) = delete;
        ScopedTable& operator=(const ScopedTable&) = delete;

    private:
        struct Saved;
        std::unique_ptr<Saved> m_saved;
    };
};

} // namespace cw
