#include "history/AnalysisPerformanceCard.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace cw {

AnalysisPerformanceCard::AnalysisPerformanceCard(const AppSettings& settings, QWidget* parent)
    : QFrame(parent)
    , m_metrics(new AnalysisMetrics(settings, this))
{
    setObjectName(QStringLiteral("analysis-performance-card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_metrics);
}

void AnalysisPerformanceCard::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    QColor fill = Theme::textPrimary(false);
    fill.setAlphaF(0.05);
    painter.fillPath(shape, fill);
}

} // namespace cw
