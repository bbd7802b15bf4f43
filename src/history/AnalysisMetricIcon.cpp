/*
 * Draws a 22×22 tier glyph that crossfades from the previous tier's glyph to the new one. setTier
 * renders the new glyph tinted. When the widget is visible and motion is allowed, it also makes
 * blurred copies of the old and new glyphs and starts a 16 ms frame timer. Each tick repaints and
 * calls finish once the clock has passed the transition window. paintEvent mixes the four pixmaps
 * by the eased progress. finish drops the transitional pixmaps and hides the widget when no tier
 * is set. Progress reads only the injected clock's uptime.
 */
#include "history/AnalysisMetricIcon.h"

#include "history/AnalysisMetricsRules.h"
#include "ui/AccessibleText.h"
#include "ui/Icons.h"
#include "ui/MotionPreference.h"
#include "ui/Theme.h"

#include <QEasingCurve>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace cw {

namespace {

// `pixmap` blurred by `radius` logical pixels, with room around it for the blur to spread.
QPixmap blurred(const QPixmap& pixmap, qreal radius)
{
    // A null input gives a null result, which paintEvent's draw skips.
    if (pixmap.isNull())
        return {};
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(pixmap);
    auto* blur = new QGraphicsBlurEffect;
    // The radius is given in logical pixels and scaled to device pixels; for example, 2.4 at ratio
    // 2 becomes 4.8.
    blur->setBlurRadius(radius * pixmap.devicePixelRatio());
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    // The scene is rendered one to one into a transparent image of the pixmap's device-pixel size.
    QImage image(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scene.render(&painter, QRectF(image.rect()), QRectF(0, 0, pixmap.width(), pixmap.height()));
    painter.end();
    QPixmap out = QPixmap::fromImage(image);
    // Restoring the ratio keeps deviceIndependentSize equal to the source, so paintEvent centres
    // both alike.
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    return out;
}

} // namespace

AnalysisMetricIcon::AnalysisMetricIcon(QWidget* parent) : QWidget(parent)
{
    // A 38-pixel glyph at ratio 2 is 19 logical pixels, which fits centred in 22.
    setFixedSize(22, 22);
    // Stays hidden until a tier is set; finish decides visibility afterwards.
    setVisible(false);
    // About 60 frames a second while a change runs.
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The first tick past the window ends the transition; update still paints that final
        // frame.
        if (!isAnimating())
            finish();
        update();
    });
}

QPixmap AnalysisMetricIcon::glyph(const QString& name, const QColor& color)
{
    // Names without the ':' resource prefix come from the icon table at 16 px and ratio 2.
    if (!name.startsWith(QLatin1Char(':')))
        return Icons::tinted(name, 16, color, 2);
    // Renderers are cached by resource path for the process. Unreadable files are stored as null,
    // so they are not read again.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> files;
    auto found = files.find(name);
    if (found == files.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(name);
        found = files.insert(name, renderer->isValid() ? renderer : nullptr);
    }
    // A null cache entry means the file could not be read.
    if (!*found)
        return Icons::tinted(QStringLiteral("questionmark.circle"), 16, color, 2);
    QPixmap pixmap(38, 38);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    (*found)->render(&painter, QRectF(0, 0, 38, 38));
    // SourceIn keeps the SVG's alpha and replaces its colours with `color`.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

void AnalysisMetricIcon::setTier(std::optional<AnalysisMetricTier> tier, const QString& title, const QString& explanation)
{
    // Help text is updated even when the tier is unchanged, so a new title or language still
    // applies.
    if (tier) {
        setToolTip(title + QLatin1Char('\n') + explanation);
        AccessibleText::setName(this, title);
        AccessibleText::setDescription(this, explanation);
    } else {
        setToolTip(QString());
        AccessibleText::setName(this, QString());
        AccessibleText::setDescription(this, QString());
    }
    // The same tier neither restarts the animation nor re-renders the glyph.
    if (tier == m_tier)
        return;
    const bool animate = isVisible() && !MotionPreference::shared().reduceMotion();
    m_tier = tier;
    // If there was no tier before, the previous pixmap is null and only the new glyph fades in.
    m_previous = m_current;
    m_previousBlurred = animate ? blurred(m_previous, blurRadius) : QPixmap();
    m_current = tier ? glyph(AnalysisMetricsRules::tierGlyph(*tier), Theme::textSecondary(false)) : QPixmap();
    m_currentBlurred = animate ? blurred(m_current, blurRadius) : QPixmap();
    if (animate) {
        m_start = m_clock->uptime();
        m_changing = true;
        m_frames.start();
        // Shown during the transition even when the new tier is empty, so the old glyph can fade
        // out; finish hides it afterwards.
        setVisible(true);
    } else {
        finish();
    }
    update();
}

bool AnalysisMetricIcon::isAnimating() const
{
    return m_changing && m_clock->uptime() - m_start < transitionSeconds;
}

double AnalysisMetricIcon::progress() const
{
    if (!m_changing)
        return 1;
    const double linear = std::clamp((m_clock->uptime() - m_start) / transitionSeconds, 0.0, 1.0);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(linear);
}

void AnalysisMetricIcon::finish()
{
    m_changing = false;
    m_frames.stop();
    m_previous = QPixmap();
    m_previousBlurred = QPixmap();
    m_currentBlurred = QPixmap();
    // No tier hides the element, also from accessibility.
    setVisible(m_tier.has_value());
}

void AnalysisMetricIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    auto draw = [&](const QPixmap& pixmap, qreal opacity) {
        if (pixmap.isNull() || opacity <= 0)
            return;
        const QSizeF size = pixmap.deviceIndependentSize();
        painter.setOpacity(opacity);
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
    };
    const double t = progress();
    // Coming in, the new glyph sharpens as it appears; going out, the old one blurs as it fades.
    draw(m_previous, (1 - t) * (1 - t));
    draw(m_previousBlurred, (1 - t) * t);
    draw(m_currentBlurred, t * (1 - t));
    // Without a blurred copy, the blurred share goes to the sharp glyph, so it draws at t.
    draw(m_current, t * t + (m_currentBlurred.isNull() ? t * (1 - t) : 0));
}

} // namespace cw
