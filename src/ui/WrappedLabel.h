#pragma once

#include "ui/MeasuredLabel.h"

namespace cw {

// A word-wrapped label that always gets the height its width needs, wherever it sits: a
// layout that does not ask for height-for-width (a stack, a fixed-height row, a scroll
// area's content) otherwise gives it a one-line box and cuts the text at top and bottom.
class WrappedLabel : public MeasuredLabel {
    Q_OBJECT

public:
    explicit WrappedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // Makes an existing label keep its wrapped height the same way.
    static void fit(QLabel* label);
    // The height `label` needs at `width` (its margins and frame included).
    static int neededHeight(const QLabel* label, int width);
};

} // namespace cw
