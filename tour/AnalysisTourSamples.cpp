/*
 * Stages the reference figures for the tour: openAnalysisDetails places the window, holds the
 * sample row in a ScopedTable, opens the metrics details, and passes the pop-over to
 * takeIntoPicture, which makes it a child of root at the same spot.
 */
#include "AnalysisTourSamples.h"

#include "core/AnalysisConfigurations.h"
#include "core/AppSettings.h"
#include "history/AnalysisMetrics.h"
#include "ui/PopoverFrame.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace cw::tour {

AnalysisConfiguration sampleAnalysisRow()
{
    AnalysisConfiguration row;
    row.id = 1;
    row.service = ReasoningService::sharedOpenAI;
    row.model = AppSettings().reasoningModel;
    row.name = QStringLiteral("Sample");
    row.thinking = AnalysisThinking::low;
    row.processing = AnalysisProcessing::standard;
    row.kind = AnalysisReferenceKind::publicSnapshot;
    row.ttft = QStringLiteral("0.8\u20131.25");
    row.speed = QStringLiteral("95\u2013130");
    row.currency = QStringLiteral("USD");
    row.input = 1.25;
    row.output = 10;
    row.source = QStringLiteral("Provider benchmark");
    row.sourceURL = QStringLiteral("https://example.com/benchmark");
    row.date = QStringLiteral("2026-10-01");
    return row;
}

void openAnalysisDetails(QWidget* root)
{
    // At the screen's top, and against its right edge where the picture is narrower than the
    // screen: the pop-over keeps to the screen, so it stays inside the picture.
    QWidget* window = root->window();
    const QRect screen = window->screen()->availableGeometry();
    // Example: a screen spanning x 0–1919 and a window 1200 wide give x = 720; a window 2000 wide
    // gives max(0, -80) = 0.
    window->move(std::max(screen.left(), screen.right() + 1 - window->width()), screen.top());
    AnalysisConfigurations::ScopedTable table({sampleAnalysisRow()});
    auto* metrics = root->findChild<AnalysisMetrics*>();
    metrics->showDetails();
    takeIntoPicture(root, metrics->details());
}

void takeIntoPicture(QWidget* root, QWidget* popover)
{
    // A top-level pop-over's pos() is global, so it is mapped into root before setParent makes pos
    // relative to root.
    const QPoint at = root->mapFromGlobal(popover->pos());
    popover->setParent(root, Qt::Widget);
    popover->move(at);
    // Reparenting hides a widget, so it must be shown again.
    popover->show();
}

} // namespace cw::tour
