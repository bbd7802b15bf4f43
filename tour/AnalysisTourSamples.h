#pragma once
// The answer model's reference figures as the tour shows them, in the setup guide and on the
// card: a sample row of the reference table, and the details pop-over opened in the picture.
#include "core/AnalysisConfiguration.h"

class QWidget;

namespace cw::tour {

// A reference row with measured figures, a source and a price.
AnalysisConfiguration sampleAnalysisRow();

// Opens the sources and pricing details of the figures inside `root` (built over the sample
// row) and takes the pop-over, a window of its own, into the picture, pointing at the button
// it came from.
void openAnalysisDetails(QWidget* root);

// Takes a pop-over, a window of its own opened from a control inside `root`, into the picture
// where it shows, pointing at that control.
void takeIntoPicture(QWidget* root, QWidget* popover);

} // namespace cw::tour
