#pragma once

#include "core/AppSettings.h"

#include <QFrame>
#include <QWidget>

namespace cw {

// Reference latency, generation speed and API price of the answer model chosen in the
// settings, each with its tier, the source of the figures and a details panel. Only reads.
class AnalysisMetrics : public QWidget {
    Q_OBJECT

public:
    explicit AnalysisMetrics(const AppSettings& settings, QWidget* parent = nullptr);

    void setSettings(const AppSettings& settings);
    // Opens the sources and pricing details below the details button.
    void showDetails();
    QWidget* details() const { return m_details; }

private:
    void rebuild();

    AppSettings m_settings;
    QWidget* m_content = nullptr;
    QFrame* m_details = nullptr;
};

} // namespace cw
