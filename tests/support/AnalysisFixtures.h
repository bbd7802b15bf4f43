/*
 * Builds fully populated reference-table rows with fixed placeholder values, so a test sets only
 * the fields it checks. It also turns a list of rows into a JSON array by calling each row's
 * `toJson` in list order.
 */
#pragma once

#include "core/AnalysisConfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cw::test {

// A complete reference-table row; tests change the fields they are about.
inline AnalysisConfiguration referenceRow(qint64 id, ReasoningService service, const QString& model,
                                          AnalysisThinking thinking,
                                          AnalysisProcessing processing = AnalysisProcessing::standard)
{
    AnalysisConfiguration row;
    row.id = id;
    row.service = service;
    row.model = model;
    // The display name is derived from the model: model "abc" gives name "ABC".
    row.name = model.toUpper();
    row.thinking = thinking;
    row.processing = processing;
    row.reason = QStringLiteral("reason");
    row.limits = QStringLiteral("limits");
    row.kind = AnalysisReferenceKind::publicSnapshot;
    row.ttft = QStringLiteral("0.8\u20131.2");
    row.speed = QStringLiteral("90");
    // The numeric timing and speed values are set alongside their text forms "0.8–1.2" and "90".
    row.firstTokenSeconds = 1.0;
    row.tokensPerSecond = 90;
    row.currency = QStringLiteral("USD");
    row.input = 1;
    row.output = 4;
    row.source = QStringLiteral("vendor page");
    row.sourceURL = QStringLiteral("https://example.com/source");
    row.priceURL = QStringLiteral("https://example.com/price");
    row.date = QStringLiteral("2026-10-01");
    row.basis = QStringLiteral("published");
    row.presentation = QStringLiteral("plain");
    return row;
}

inline QJsonArray referenceTableJson(const QList<AnalysisConfiguration>& rows)
{
    QJsonArray array;
    // Row order is kept, and an empty list gives an empty array.
    for (const auto& row : rows)
        array.append(row.toJson());
    return array;
}

} // namespace cw::test
