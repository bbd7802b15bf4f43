#include "history/AnalysisMetricIcon.h"

#include "history/AnalysisMetricsRules.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace cw {

AnalysisMetricIcon::AnalysisMetricIcon(QWidget* parent)
    : QLabel(parent)
{
    setFixedSize(22, 22);
    setAlignment(Qt::AlignCenter);
    setVisible(false);
}

QPixmap AnalysisMetricIcon::glyph(const QString& name, const QColor& color)
{
    if (!name.startsWith(QLatin1Char(':')))
        return Icons::tinted(name, 16, color, 2);
    static QHash<QString, std::shared_ptr<QSvgRenderer>> files;
    auto found = files.find(name);
    if (found == files.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(name);
        found = files.insert(name, renderer->isValid() ? renderer : nullptr);
    }
    if (!*found)
        return Icons::tinted(QStringLiteral("questionmark.circle"), 16, color, 2);
    QPixmap pixmap(38, 38);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    (*found)->render(&painter, QRectF(0, 0, 38, 38));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

void AnalysisMetricIcon::setTier(std::optional<AnalysisMetricTier> tier, const QString& title, const QString& explanation)
{
    m_tier = tier;
    setVisible(tier.has_value());
    if (!tier) {
        clear();
        setAccessibleName(QString());
        return;
    }
    setPixmap(glyph(AnalysisMetricsRules::tierGlyph(*tier), Theme::textSecondary(false)));
    setToolTip(title + QLatin1Char('\n') + explanation);
    setAccessibleName(title);
    setAccessibleDescription(explanation);
}

} // namespace cw
