#pragma once

#include "history/AnalysisMetrics.h"

#include <QFrame>

namespace cw {

// The same figures framed as a card of their own.
class AnalysisPerformanceCard : public QFrame {
    Q_OBJECT

public:
    explicit AnalysisPerformanceCard(const AppSettings& settings, QWidget* parent = nullptr);
    AnalysisMetrics* metrics() const { return m_metrics; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnalysisMetrics* m_metrics;
};

} // namespace cw
