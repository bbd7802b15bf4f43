#pragma once

#include "core/AnalysisProcessing.h"
#include "core/AnalysisThinking.h"
#include "core/ReasoningService.h"
#include "support/RawEnum.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace cw {

// How the figures of a reference row were obtained.
enum class AnalysisReferenceKind { publicSnapshot, community, estimate };

template <>
struct RawValues<AnalysisReferenceKind> {
    static constexpr std::array table{
        std::pair{AnalysisReferenceKind::publicSnapshot, std::string_view("publicSnapshot")},
        std::pair{AnalysisReferenceKind::community, std::string_view("community")},
        std::pair{AnalysisReferenceKind::estimate, std::string_view("estimate")},
    };
};

// One row of the bundled reference table: published or measured figures of one answer
// configuration (a model with a thinking level and a processing tier).
struct AnalysisConfiguration {
    qint64 id = 0;
    ReasoningService service = ReasoningService::separateOpenAI;
    QString model;
    QString name;
    AnalysisThinking thinking = AnalysisThinking::low;
    AnalysisProcessing processing = AnalysisProcessing::standard;
    bool recommended = false;
    bool providerDefault = false;
    std::optional<qint64> rank;
    QString reason;
    QString limits;
    AnalysisReferenceKind kind = AnalysisReferenceKind::estimate;
    QString ttft;  // seconds: "0.8" or "0.8–1.2" (en dash)
    QString speed; // tokens per second, written like ttft
    std::optional<double> firstTokenSeconds;
    std::optional<double> tokensPerSecond;
    QString currency; // "CNY" or "USD"
    double input = 0; // per 1,000,000 tokens
    double output = 0;
    QString source;
    QString sourceURL;
    QString priceURL;
    QString date;
    QString basis;
    QString presentation;

    // "GPT-6 Sol · Low · Fast"
    QString label() const;

    // Every key but "rank", "firstTokenSeconds" and "tokensPerSecond" is required;
    // nullopt for a missing key, a wrong type or an unknown raw value.
    static std::optional<AnalysisConfiguration> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const AnalysisConfiguration&) const = default;
};

} // namespace cw
