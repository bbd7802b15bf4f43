#pragma once

#include "app/SingleInstance.h"
#include "core/AppLanguage.h"

#include <QList>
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
        // A copy holds the data folder, but its socket cannot be reached because of the runtime
        // folders (the running copy could not listen there, or this launch cannot enter).
        unreachable,
    };

    // `runtimeFolders`: what is wrong with the runtime folders, each named after the sentence.
    LaunchRefusal(Reason reason, QString dataFolder, QString problem = {},
                  QList<SingleInstance::FolderProblem> runtimeFolders = {});

    // The sentence, folder and reason filled in.
    QString text(AppLanguage language) const;
    // The window that says it; the caller opens it and owns it.
    QMessageBox* window(AppLanguage language) const;

private:
    Reason m_reason;
    QString m_dataFolder;
    QString m_problem;
    QList<SingleInstance::FolderProblem> m_runtimeFolders;
};

} // namespace cw
