#pragma once

#include <QEvent>
#include <QLabel>

#include <iterator>

namespace cw {

// A wrapped label that remembers its height for a width. A layout asks each of its rows for
// the height at every pass, and a wrapped label lays its text out anew for each question, so
// in a long list one changed row would cost a text layout of every row. The answer is kept
// while the text, the font and the width stay the same.
class MeasuredLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        const QString shown = text();
        for (const Measured& known : m_measured)
            if (known.width == width && known.text == shown)
                return known.height;
        const int height = QLabel::heightForWidth(width);
        m_measured[m_next] = {width, shown, height};
        m_next = (m_next + 1) % std::size(m_measured);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            for (Measured& known : m_measured)
                known.width = -1;
        QLabel::changeEvent(event);
    }

private:
    struct Measured {
        int width = -1;
        QString text;
        int height = 0;
    };
    mutable Measured m_measured[3];
    mutable size_t m_next = 0;
};

} // namespace cw
