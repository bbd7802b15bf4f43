#include "app/LaunchRefusal.h"

#include "core/L10n.h"
#include "ui/Fonts.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace cw {

namespace {

const QString unansweredText = QStringLiteral(
    "Cuewright is already running on {folder} but does not answer (it is busy or stopped, or was started in another "
    "session); this launch ends without starting a second copy.");
const QString unlockableText = QStringLiteral(
    "Cuewright cannot lock its data folder {folder} ({reason}) nor its runtime folder, and reaches no running copy; "
    "this launch ends without starting.");

} // namespace

LaunchRefusal::LaunchRefusal(Reason reason, QString dataFolder, QString problem)
    : m_reason(reason), m_dataFolder(std::move(dataFolder)), m_problem(std::move(problem))
{
}

QString LaunchRefusal::text(AppLanguage language) const
{
    QString text = L10n::text(m_reason == Reason::unanswered ? unansweredText : unlockableText, language);
    // The folder last: its name may hold anything, "{reason}" too.
    return text.replace(QStringLiteral("{reason}"), m_problem).replace(QStringLiteral("{folder}"), m_dataFolder);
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
