#include "app/LaunchRefusal.h"

#include "core/L10n.h"
#include "ui/Fonts.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace cw {

namespace {

const QString unansweredText = QStringLiteral(
    "Cuewright is already running on {folder} but does not answer (it is busy or stopped, or was started in another "
    "session); this launch ends without starting a second copy.");
const QString unlockableText = QStringLiteral(
    "Cuewright cannot lock its data folder {folder} ({reason}) nor its runtime folder, and reaches no running copy; "
    "this launch ends without starting.");
const QString unreachableText = QStringLiteral(
    "Cuewright is already running on {folder} but cannot be reached through its runtime folder; this launch ends "
    "without starting a second copy.");
const QString runtimeFolderText = QStringLiteral("The runtime folder {runtime} cannot be used ({problem}).");

// What is wrong with a runtime folder, in words that say what to put right.
QString problemText(const SingleInstance::FolderProblem& problem, AppLanguage language)
{
    using Kind = SingleInstance::FolderProblem::Kind;
    QString words;
    switch (problem.kind) {
    case Kind::link: words = QStringLiteral("it is a link, not a folder"); break;
    case Kind::notAFolder: words = QStringLiteral("it is not a folder"); break;
    case Kind::anotherUsers: words = QStringLiteral("it belongs to another user"); break;
    case Kind::openToOthers: words = QStringLiteral("its mode is {mode}, which lets other users in; it must be 0700"); break;
    case Kind::notWritable: words = QStringLiteral("its mode is {mode}, which keeps Cuewright from making files in it"); break;
    case Kind::other: return QString::fromLocal8Bit(std::strerror(problem.error));
    }
    return L10n::text(words, language)
        .replace(QStringLiteral("{mode}"), QStringLiteral("%1").arg(problem.mode, 4, 8, QLatin1Char('0')));
}

// The values put in for their placeholders in one pass: what a value holds (a folder's name
// may hold anything, "{reason}" too) is never read as a placeholder.
QString filled(const QString& text, std::initializer_list<std::pair<QLatin1String, QString>> values)
{
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [placeholder, value] : values) {
            if (QStringView(text).sliced(i).startsWith(placeholder)) {
                out += value;
                i += placeholder.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text.at(i++);
    }
    return out;
}

} // namespace

LaunchRefusal::LaunchRefusal(Reason reason, QString dataFolder, QString problem,
                             QList<SingleInstance::FolderProblem> runtimeFolders)
    : m_reason(reason), m_dataFolder(std::move(dataFolder)), m_problem(std::move(problem)),
      m_runtimeFolders(std::move(runtimeFolders))
{
}

QString LaunchRefusal::text(AppLanguage language) const
{
    const QString& sentence = m_reason == Reason::unanswered   ? unansweredText
                              : m_reason == Reason::unlockable ? unlockableText
                                                               : unreachableText;
    QString text = filled(L10n::text(sentence, language),
                          {{QLatin1String("{reason}"), m_problem}, {QLatin1String("{folder}"), m_dataFolder}});
    // Each folder after it, so that the user knows what to put right.
    for (const SingleInstance::FolderProblem& folder : m_runtimeFolders) {
        // Chinese sentences follow each other without a space.
        if (!text.endsWith(QChar(0x3002)))
            text += QLatin1Char(' ');
        text += filled(L10n::text(runtimeFolderText, language), {{QLatin1String("{runtime}"), folder.folder},
                                                                 {QLatin1String("{problem}"), problemText(folder, language)}});
    }
    return text;
}

QMessageBox* LaunchRefusal::window(AppLanguage language) const
{
    Fonts::setInterfaceLanguage(language);
    auto* box = new QMessageBox;
    box->setObjectName(QStringLiteral("launch-refused"));
    box->setWindowTitle(QStringLiteral("Cuewright"));
    box->setIcon(QMessageBox::Critical);
    // The folder and the reason are the system's words, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text(language));
    // Its one button answers Return, Escape and the title bar's close button alike.
    QPushButton* ok = box->addButton(L10n::text(QStringLiteral("OK"), language), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    return box;
}

} // namespace cw
