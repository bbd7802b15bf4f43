#include "overlay/OverlayTextMenu.h"

#include "core/L10n.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTextDocument>

namespace cw::OverlayTextMenu {

namespace {

// Stands in for the label's own menu, which offers shortcuts the panel cannot receive.
class LabelMenu : public QObject {
public:
    LabelMenu(QLabel* label, std::function<AppLanguage()> language)
        : QObject(label), m_label(label), m_language(std::move(language))
    {
        label->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_label || event->type() != QEvent::ContextMenu)
            return false;
        QPointer<QLabel> label = m_label;
        popup(m_label, static_cast<QContextMenuEvent*>(event)->globalPos(), m_language(), m_label->hasSelectedText(),
              [label] {
                  if (label && label->hasSelectedText())
                      QGuiApplication::clipboard()->setText(selectedPlainText(*label));
              },
              [label] {
                  if (label)
                      label->setSelection(0, shownLength(*label));
              });
        return true;
    }

private:
    QLabel* m_label;
    std::function<AppLanguage()> m_language;
};

// The label's text as its own document holds it.
void fill(QTextDocument& document, const QLabel& label)
{
    const bool rich = label.textFormat() == Qt::RichText
                      || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (rich)
        document.setHtml(label.text());
    else
        document.setPlainText(label.text());
}

} // namespace

QMenu* make(QWidget* owner, AppLanguage language, bool canCopy, std::function<void()> copy,
            std::function<void()> selectAll)
{
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("overlay-text-menu"));
    QAction* copyAction = menu->addAction(L10n::text(QStringLiteral("Copy"), language));
    copyAction->setObjectName(QStringLiteral("overlay-text-copy"));
    copyAction->setEnabled(canCopy);
    QObject::connect(copyAction, &QAction::triggered, menu, [copy = std::move(copy)] { copy(); });
    menu->addSeparator();
    QAction* all = menu->addAction(L10n::text(QStringLiteral("Select All"), language));
    all->setObjectName(QStringLiteral("overlay-text-select-all"));
    QObject::connect(all, &QAction::triggered, menu, [selectAll = std::move(selectAll)] { selectAll(); });
    return menu;
}

void popup(QWidget* owner, const QPoint& globalPos, AppLanguage language, bool canCopy, std::function<void()> copy,
           std::function<void()> selectAll)
{
    QMenu* menu = make(owner, language, canCopy, std::move(copy), std::move(selectAll));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void attach(QLabel* label, std::function<AppLanguage()> language)
{
    if (label)
        new LabelMenu(label, std::move(language));
}

QString selectedPlainText(const QLabel& label)
{
    QString text = label.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

int shownLength(const QLabel& label)
{
    QTextDocument document;
    fill(document, label);
    return std::max(0, document.characterCount() - 1);
}

} // namespace cw::OverlayTextMenu
