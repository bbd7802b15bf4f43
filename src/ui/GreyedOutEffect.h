#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QPointer>

namespace cw {

// Shows a widget greyed out and faded: each colour turned to the grey of its lightness, with
// its transparency kept, and the result drawn at a lower opacity, as an opacity effect would
// (for a widget that leaves its background to its parent, as the content of a page does).
//
// Qt's own effects render the whole widget into offscreen images on every paint, however much
// of it a scroll area shows: a long list becomes images of tens of megabytes, and the
// allocator keeps the memory once they are freed. This one renders only the part of the
// widget in view, and of that only what the paint replaces, into one image it keeps (as large
// as the window) and greys in place: a control that animates inside would otherwise render the
// whole page every frame, into fresh images that cost their allocation and first touch each
// time.
class GreyedOutEffect : public QGraphicsEffect {
public:
    // `target` is the widget the effect is set on.
    GreyedOutEffect(QWidget* target, qreal opacity);

protected:
    void draw(QPainter* painter) override;

private:
    QPointer<QWidget> m_target;
    qreal m_opacity;
    QImage m_image; // the part in view as drawn, then greyed in place
};

} // namespace cw
