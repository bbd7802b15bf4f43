/*
 * Wraps an AnalysisMetrics view, built from the settings and parented to the card, in a frame with
 * 12-pixel margins, and paints a card fill on top.
 */
#include "history/AnalysisPerformanceCard.h"

#include "ui/PlainText.h"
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
    // Called after the frame's own painting, so this fill is drawn over what the frame drew.
    paintCardFill(this, 0.05, 10);
}

} // namespace cw
