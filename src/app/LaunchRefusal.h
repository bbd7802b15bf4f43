#pragma once

#include "core/AppLanguage.h"

#include <QString>

class QMessageBox;

namespace cw {

// What a launch that cannot run says. Standard error alone reaches nobody when the program was
// started from the desktop, so where a display is the same sentence shows in a window too, in
// the interface language.
class LaunchRefusal {
public:
    enum class Reason {
        // A copy holds the data folder but does not answer (stopped, busy, another session).
        unanswered,
        // Nothing could be locked, in the data folder or the runtime folders (`problem`: the
        // data folder's reason).
        unlockable,
    };

    LaunchRefusal(Reason reason, QString dataFolder, QString problem = {});

    // The sentence, folder and reason filled in.
    QString text(AppLanguage language) const;
    // The window that says it; the caller opens it and owns it.
    QMessageBox* window(AppLanguage language) const;

private:
    Reason m_reason;
    QString m_dataFolder;
    QString m_problem;
};

} // namespace cw
