#pragma once

#include "core/AppBackground.h"
#include "core/AppLanguage.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace cw::tour {

// What one screenshot is taken with. The data folder is a fresh temporary folder per shot
// (XDG_DATA_HOME and XDG_CONFIG_HOME point into it), so pages may create stores freely.
struct Context {
    AppLanguage language = AppLanguage::english;
    AppBackground background = AppBackground::glass;
    QString dataFolder;
    // The desktop hands the program a dark palette (already set on the application).
    bool darkPalette = false;
};

// One window, page or state. `make` returns a top-level widget (the tour owns and deletes it)
// showing that state in the context's language and background; `settle` (optional) runs
// after the widget is shown and laid out, before the grab, e.g. to finish an animation.
struct Shot {
    QString window; // e.g. "overlay"
    QString state;  // e.g. "listening"
    bool backgrounds = false; // taken once per background (glass, frosted, white)
    std::function<QWidget*(const Context&)> make;
    std::function<void(QWidget*)> settle;
};

std::vector<Shot>& shots();

// A settle step for shots that hold a history browser: waits until each one inside `root`
// has its sessions listed and searched and the shown session's record read.
void settleHistory(QWidget* root);

// A file of shots registers them at start-up: `static const cw::tour::Registrar r{{...}, ...};`
struct Registrar {
    explicit Registrar(std::initializer_list<Shot> list)
    {
        for (const Shot& shot : list)
            shots().push_back(shot);
    }
};

} // namespace cw::tour
