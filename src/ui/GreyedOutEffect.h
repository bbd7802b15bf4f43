#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointer>

#include <vector>

namespace cw {

// Shows a widget greyed out and faded: its colours turned to grey and tinted as a colourise
// effect does, the result drawn at a lower opacity, as a colourise effect inside an opacity
// effect would show it (for a widget that leaves its background to its parent, as the
// content of a page does).
//
// Those effects render the whole widget into offscreen images on every paint, however much
// of it a scroll area shows: a long list becomes images of tens of megabytes, and the
// allocator keeps the memory once they are freed. This one renders only the part of the
// widget in view, and of that only what the paint replaces, into one image it keeps (as large
// as the window) and greys in place: a control that animates inside would otherwise render the
// whole page every frame, into fresh images that cost their allocation and first touch each
// time.
class GreyedOutEffect : public QGraphicsEffect {
public:
    // `target` is the widget the effect is set on.
    GreyedOutEffect(QWidget* target, const QColor& tint, qreal opacity);

protected:
    void draw(QPainter* painter) override;

private:
    // What a pixel of each lightness and transparency becomes, tinted: made once, by the same
    // compositions a colourise effect runs, so the pixels are the same to the last bit.
    const std::vector<QRgb>& tinted();

    QPointer<QWidget> m_target;
    QColor m_tint;
    qreal m_opacity;
    QImage m_image; // the part in view as drawn, then greyed and tinted in place
    std::vector<QRgb> m_tinted; // by transparency * 256 + grey
};

} // namespace cw
