#include "ContrastAudit.h"

#include "ui/AppStyle.h"
#include "ui/SegmentedPicker.h"
#include "ui/Switch.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QTextItem>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace cw::tour {

namespace {

qreal luminance(const QColor& color)
{
    auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// `top` laid over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// One text as painted: where (device coordinates, clipped to what the painter could reach) and
// with which pen.
struct PaintedText {
    QRect box;
    QColor colour;
    QString text;
    QPointer<QWidget> painter; // the widget whose painting drew it, where known
};

// A paint engine that draws nothing and writes down every text it is asked to draw. Widgets
// paint into it exactly as onto the screen (QWidget::render), so whatever paints a text (a
// label, a style, a delegate, a document) is seen with the pen it used.
class TextRecorder final : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(AllFeatures) {}

    bool begin(QPaintDevice*) override
    {
        m_pen = QPen();
        m_transform = QTransform();
        m_opacity = 1;
        m_clip.reset();
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags flags = state.state();
        if (flags & DirtyPen)
            m_pen = state.pen();
        if (flags & DirtyTransform)
            m_transform = state.transform();
        if (flags & DirtyOpacity)
            m_opacity = state.opacity();
        if (flags & DirtyClipRegion)
            clip(QRegion(m_transform.mapRect(state.clipRegion().boundingRect())), state.clipOperation());
        if (flags & DirtyClipPath)
            clip(QRegion(m_transform.map(state.clipPath()).boundingRect().toAlignedRect()), state.clipOperation());
        if ((flags & DirtyClipEnabled) && !state.isClipEnabled())
            m_clip.reset();
    }

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty() || m_pen.style() == Qt::NoPen || m_pen.brush().style() != Qt::SolidPattern)
            return;
        const QRectF logical(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        QRect box = m_transform.mapRect(logical).toAlignedRect();
        const QRegion system = systemClip();
        if (!system.isEmpty())
            box &= system.boundingRect();
        if (m_clip)
            box &= m_clip->boundingRect();
        if (box.isEmpty())
            return;
        QColor colour = m_pen.color();
        colour.setAlphaF(float(colour.alphaF() * m_opacity));
        // The painter names the widget it was begun on, not this device it is redirected to.
        QWidget* widget = painter() ? dynamic_cast<QWidget*>(painter()->device()) : nullptr;
        texts.append({box, colour, text, widget});
    }

    // Shapes and pictures are read from the rendered window, not from here.
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}

    QList<PaintedText> texts;

private:
    void clip(const QRegion& region, Qt::ClipOperation operation)
    {
        switch (operation) {
        case Qt::NoClip: m_clip.reset(); break;
        case Qt::ReplaceClip: m_clip = region; break;
        case Qt::IntersectClip: m_clip = m_clip ? *m_clip & region : region; break;
        }
    }

    QPen m_pen;
    QTransform m_transform;
    qreal m_opacity = 1;
    std::optional<QRegion> m_clip;
};

class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    TextRecorder& recorder() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecorder m_engine;
};

// The rendered window as opaque colours: translucent pixels laid over the backdrop.
class Picture {
public:
    Picture(const QImage& image, const QColor& backdrop) : m_image(image.convertToFormat(QImage::Format_ARGB32)), m_backdrop(backdrop) {}

    QRect bounds() const { return m_image.rect(); }
    QColor at(int x, int y) const
    {
        const QRgb pixel = m_image.pixel(x, y);
        const QColor colour = QColor::fromRgba(pixel);
        return qAlpha(pixel) == 255 ? colour : over(colour, m_backdrop);
    }
    QColor at(const QPoint& p) const { return at(p.x(), p.y()); }

private:
    QImage m_image;
    QColor m_backdrop;
};

// The colour most of `pixels` share (colours a few steps apart count as one, as on a gradient),
// averaged over those pixels; invalid when there are none.
QColor dominant(const QList<QColor>& pixels)
{
    std::map<int, QList<QColor>> buckets;
    for (const QColor& c : pixels)
        buckets[((c.red() >> 3) << 10) | ((c.green() >> 3) << 5) | (c.blue() >> 3)].append(c);
    const QList<QColor>* best = nullptr;
    for (const auto& [key, members] : buckets)
        if (!best || members.size() > best->size())
            best = &members;
    if (!best)
        return {};
    qreal r = 0, g = 0, b = 0;
    for (const QColor& c : *best)
        r += c.redF(), g += c.greenF(), b += c.blueF();
    const qreal n = qreal(best->size());
    return QColor::fromRgbF(float(r / n), float(g / n), float(b / n));
}

// The pixels at a distance of `from` to `to` pixels around `box` (outside it), in the picture.
QList<QColor> ring(const Picture& picture, const QRect& box, int from, int to)
{
    QList<QColor> out;
    const QRect outer = box.adjusted(-to, -to, to, to) & picture.bounds();
    const QRect inner = box.adjusted(-from + 1, -from + 1, from - 1, from - 1);
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y))
                out.append(picture.at(x, y));
    return out;
}

// What something in `box` sits on: the colour most pixels just around it have.
QColor surroundings(const Picture& picture, const QRect& box) { return dominant(ring(picture, box, 2, 4)); }

// What a text in `box` painted in `colour` sits on. Usually what is around it; but where most of
// its own box is one fill that differs from its surroundings and from the text (a selection, a
// highlight behind just that text), it sits on that fill.
QColor textBackground(const Picture& picture, const QRect& box, const QColor& colour)
{
    const QColor around = surroundings(picture, box);
    const QRect area = box & picture.bounds();
    QList<QColor> inside;
    inside.reserve(area.width() * area.height());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            inside.append(picture.at(x, y));
    const QColor fill = dominant(inside);
    if (!fill.isValid() || !around.isValid())
        return around;
    const auto nearFill = [&fill](const QColor& c) {
        return qAbs(c.red() - fill.red()) < 8 && qAbs(c.green() - fill.green()) < 8 && qAbs(c.blue() - fill.blue()) < 8;
    };
    const auto share = std::count_if(inside.cbegin(), inside.cend(), nearFill);
    const QColor opaque = over(colour, fill);
    if (share * 2 >= inside.size() && contrastRatio(fill, around) >= 1.1 && contrastRatio(fill, opaque) >= 1.5)
        return fill;
    // Part of a line on such a fill (a selection ending mid-line): where the text does not read
    // on its surroundings, it may show only over the fill, which then lies right beside its
    // glyph pixels as one colour, spread over the box (beside a text on its surroundings lie mostly
    // shades of anti-aliasing).
    const QColor glyph = over(colour, around);
    if (contrastRatio(glyph, around) >= textContrastGoal)
        return around;
    const auto isGlyph = [&](int x, int y) {
        const QColor c = picture.at(x, y);
        return qAbs(c.red() - glyph.red()) < 4 && qAbs(c.green() - glyph.green()) < 4 && qAbs(c.blue() - glyph.blue()) < 4;
    };
    QList<QColor> beside;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isGlyph(x, y))
                continue;
            bool next = false;
            for (int dy = -1; dy <= 1 && !next; ++dy)
                for (int dx = -1; dx <= 1 && !next; ++dx)
                    next = area.contains(x + dx, y + dy) && isGlyph(x + dx, y + dy);
            if (next)
                beside.append(picture.at(x, y));
        }
    const QColor local = dominant(beside);
    if (!local.isValid())
        return around;
    const auto near = [&local](const QColor& c) {
        return qAbs(c.red() - local.red()) < 8 && qAbs(c.green() - local.green()) < 8 && qAbs(c.blue() - local.blue()) < 8;
    };
    // A quarter of what lies beside the glyphs, and a fifth of the whole box, is that one fill.
    const auto solid = std::count_if(beside.cbegin(), beside.cend(), near);
    const auto spread = std::count_if(inside.cbegin(), inside.cend(), near);
    if (solid * 4 >= beside.size() && spread * 5 >= inside.size() && contrastRatio(local, around) >= 1.1
        && contrastRatio(local, glyph) >= 1.5)
        return local;
    return around;
}

// Whether a text of `colour` over `background` shows in `box`: some pixel there is at least
// three quarters of the way from the background to the text's colour (glyph stems and bars),
// so a text painted and then covered, clipped away or faded is not judged.
bool shows(const Picture& picture, const QRect& box, const QColor& colour, const QColor& background)
{
    const qreal dr = colour.redF() - background.redF(), dg = colour.greenF() - background.greenF(),
                db = colour.blueF() - background.blueF();
    const qreal span = dr * dr + dg * dg + db * db;
    if (span < 0.0004) // indistinguishable from what it sits on: nothing to look for
        return true;
    const QRect area = box & picture.bounds();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = picture.at(x, y);
            const qreal t = ((p.redF() - background.redF()) * dr + (p.greenF() - background.greenF()) * dg
                             + (p.blueF() - background.blueF()) * db)
                            / span;
            const qreal er = p.redF() - (background.redF() + t * dr), eg = p.greenF() - (background.greenF() + t * dg),
                        eb = p.blueF() - (background.blueF() + t * db);
            if (t >= 0.75 && er * er + eg * eg + eb * eb < 0.01)
                return true;
        }
    return false;
}

QString describeWidget(const QWidget* widget, const QWidget* window)
{
    QStringList path;
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) {
            path.prepend(w->objectName());
            break;
        }
        path.prepend(QString::fromLatin1(w->metaObject()->className()));
    }
    return path.isEmpty() ? QStringLiteral("window") : path.join(QLatin1Char('/'));
}

bool enabled(const QWidget* widget) { return !widget || widget->isEnabled(); }

// How a control shows itself: by what it paints all over (a switch's track, a box, a
// handle) or by its edge (a field's or a button's outline or fill).
enum class Shape { whole, edge };

struct Control {
    QRect rect; // in the window
    Shape shape;
};

std::optional<Control> control(QWidget* widget, QWidget* window)
{
    const QRect full(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (qobject_cast<Switch*>(widget) || qobject_cast<QSlider*>(widget) || qobject_cast<QProgressBar*>(widget))
        return Control{full, Shape::whole};
    if (auto* segment = qobject_cast<SegmentButton*>(widget))
        return segment->isChecked() ? std::optional(Control{full, Shape::whole}) : std::nullopt;
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(widget);
        const bool radio = qobject_cast<QRadioButton*>(widget);
        const QRect box = widget->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                                          &option, widget);
        return Control{box.translated(full.topLeft()), Shape::whole};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->hasFrame() ? std::optional(Control{full, Shape::edge}) : std::nullopt;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->hasFrame() ? std::optional(Control{full, Shape::edge}) : std::nullopt;
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->hasFrame() ? std::optional(Control{full, Shape::edge}) : std::nullopt;
    if (auto* frame = qobject_cast<QFrame*>(widget); frame && (qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)))
        return frame->frameShape() != QFrame::NoFrame ? std::optional(Control{full, Shape::edge}) : std::nullopt;
    if (auto* button = qobject_cast<QPushButton*>(widget))
        // A tile (a sidebar's row, a pick among a few options) is a row of text, not a framed control.
        return !button->isFlat() && !AppStyle::isLink(button) && !AppStyle::isTile(button)
                   ? std::optional(Control{full, Shape::edge})
                   : std::nullopt;
    return std::nullopt;
}

// The pixels a control shows itself by: all of it, or a band along the middle of each side
// (rounded corners left out).
QList<QColor> controlPixels(const Picture& picture, const Control& control)
{
    QList<QColor> out;
    const QRect r = control.rect & picture.bounds();
    if (control.shape == Shape::whole) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                out.append(picture.at(x, y));
        return out;
    }
    const int bandX = qMax(1, r.width() / 5), bandY = qMax(1, r.height() / 5);
    for (int inset = 0; inset < 2; ++inset) {
        for (int x = r.left() + bandX; x <= r.right() - bandX; ++x) {
            out.append(picture.at(x, r.top() + inset));
            out.append(picture.at(x, r.bottom() - inset));
        }
        for (int y = r.top() + bandY; y <= r.bottom() - bandY; ++y) {
            out.append(picture.at(r.left() + inset, y));
            out.append(picture.at(r.right() - inset, y));
        }
    }
    return out;
}

// The strongest part of the control that makes up a fair share of what differs from its
// surroundings (a track, a box's outline, a handle, an edge), against those surroundings.
std::pair<QColor, qreal> controlContrast(const QList<QColor>& pixels, const QColor& background)
{
    QList<QColor> differing;
    for (const QColor& c : pixels)
        if (contrastRatio(c, background) >= 1.1)
            differing.append(c);
    if (differing.size() < qMax<qsizetype>(2, pixels.size() / 10))
        return {dominant(pixels), 1.0};
    std::map<int, QList<QColor>> buckets;
    for (const QColor& c : differing)
        buckets[((c.red() >> 4) << 8) | ((c.green() >> 4) << 4) | (c.blue() >> 4)].append(c);
    QColor best;
    qreal bestRatio = 0;
    for (const auto& [key, members] : buckets) {
        if (members.size() * 6 < differing.size())
            continue;
        const QColor colour = dominant(members);
        const qreal ratio = contrastRatio(colour, background);
        if (ratio > bestRatio)
            best = colour, bestRatio = ratio;
    }
    if (!best.isValid()) // no part large enough on its own: the most common one
        best = dominant(differing), bestRatio = contrastRatio(best, background);
    return {best, bestRatio};
}

} // namespace

qreal contrastRatio(const QColor& a, const QColor& b)
{
    const qreal x = luminance(a) + 0.05;
    const qreal y = luminance(b) + 0.05;
    return x > y ? x / y : y / x;
}

QList<ContrastFinding> ContrastReport::faults() const
{
    QList<ContrastFinding> out;
    for (const ContrastFinding& f : findings)
        if (f.ratio < (f.kind == ContrastFinding::Kind::text ? textContrastGoal : controlContrastGoal))
            out.append(f);
    return out;
}

const ContrastFinding* ContrastReport::worst(ContrastFinding::Kind kind) const
{
    const ContrastFinding* out = nullptr;
    for (const ContrastFinding& f : findings)
        if (f.kind == kind && (!out || f.ratio < out->ratio))
            out = &f;
    return out;
}

ContrastReport auditContrast(QWidget* window, const QColor& backdrop)
{
    return auditContrast(window, window->grab().toImage(), backdrop);
}

ContrastReport auditContrast(QWidget* window, const QImage& rendered, const QColor& backdrop)
{
    ContrastReport report;
    // The audit reads window coordinates; a picture drawn at another scale is brought to them.
    const QImage image = rendered.size() == window->size()
                             ? rendered
                             : rendered.scaled(window->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Picture picture(image, backdrop);

    // The colours palettes give disabled text and no enabled text, over every widget (hidden
    // ones too: a delegate paints with the palette of a hidden control).
    QSet<QRgb> disabledOnly;
    QSet<QRgb> enabledText;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (const QWidget* widget : std::as_const(widgets)) {
        const QPalette& palette = widget->palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            enabledText.insert(palette.color(QPalette::Active, role).rgba());
            enabledText.insert(palette.color(QPalette::Inactive, role).rgba());
            disabledOnly.insert(palette.color(QPalette::Disabled, role).rgba());
        }
    }
    disabledOnly -= enabledText;

    RecordingDevice device(window->size());
    window->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    for (const PaintedText& text : device.recorder().texts) {
        QWidget* under = text.painter ? text.painter.data() : window->childAt(text.box.center());
        if (!enabled(under))
            continue;
        // A delegate paints a disabled action without a disabled widget to show for it: its
        // text is known by the colour only disabled palettes give.
        if (disabledOnly.contains(text.colour.rgba()))
            continue;
        const QColor background = textBackground(picture, text.box, text.colour);
        if (!background.isValid())
            continue;
        const QColor colour = over(text.colour, background);
        if (!shows(picture, text.box, colour, background))
            continue;
        ContrastFinding finding;
        finding.kind = ContrastFinding::Kind::text;
        finding.what = text.text.simplified().left(48);
        finding.where = describeWidget(under, window);
        finding.rect = text.box;
        finding.foreground = colour;
        finding.background = background;
        finding.ratio = contrastRatio(colour, background);
        report.findings.append(finding);
    }

    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !widget->isEnabled() || widget->isWindow())
            continue;
        const auto found = control(widget, window);
        if (!found || found->rect.width() < 4 || found->rect.height() < 4)
            continue;
        // Half hidden by a scroll area's edge, its outline cannot be read whole.
        const QRect seen = widget->visibleRegion().boundingRect().translated(widget->mapTo(window, QPoint(0, 0)));
        if ((seen & found->rect).size() != found->rect.size())
            continue;
        // Covered by something over it (an open panel), it shows nothing to judge.
        QWidget* top = window->childAt(found->rect.center());
        if (top && top != widget && !widget->isAncestorOf(top))
            continue;
        const QColor background = surroundings(picture, found->rect);
        if (!background.isValid())
            continue;
        const auto [colour, ratio] = controlContrast(controlPixels(picture, *found), background);
        ContrastFinding finding;
        finding.kind = ContrastFinding::Kind::control;
        finding.what = QString::fromLatin1(widget->metaObject()->className());
        finding.where = describeWidget(widget, window);
        finding.rect = found->rect;
        finding.foreground = colour;
        finding.background = background;
        finding.ratio = ratio;
        report.findings.append(finding);
    }
    return report;
}

QString describe(const ContrastFinding& finding)
{
    const QString kind = finding.kind == ContrastFinding::Kind::text ? QStringLiteral("text") : QStringLiteral("control");
    return QStringLiteral("%1 \"%2\" at %3 (%4,%5 %6x%7): %8 on %9 is %10:1")
        .arg(kind, finding.what, finding.where)
        .arg(finding.rect.x())
        .arg(finding.rect.y())
        .arg(finding.rect.width())
        .arg(finding.rect.height())
        .arg(finding.foreground.name(), finding.background.name())
        .arg(finding.ratio, 0, 'f', 2);
}

} // namespace cw::tour
