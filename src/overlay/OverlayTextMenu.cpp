/*
 * Supplies the overlay's translated text context menu and attaches it to labels. make and popup
 * build a TextMenu whose entries are translated through L10n in the given language and whose
 * actions are the caller's copy and select-all. attach installs a LabelMenu filter that opens that
 * menu in place of a label's own. selectedPlainText and shownLength give the clipboard text and
 * the character count those label actions use.
 */
#include "overlay/OverlayTextMenu.h"

#include "core/L10n.h"
#include "ui/TextMenu.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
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
        // Other objects and events pass through untouched.
        if (watched != m_label || event->type() != QEvent::ContextMenu)
            return false;
        // The callbacks hold a QPointer and check that the label still exists before touching it.
        QPointer<QLabel> label = m_label;
        // Copy is offered only if the label had a selection when the menu opened.
        popup(m_label, static_cast<QContextMenuEvent*>(event)->globalPos(), m_language(), m_label->hasSelectedText(),
              [label] {
                  if (label && label->hasSelectedText())
                      QGuiApplication::clipboard()->setText(selectedPlainText(*label));
              },
              [label] {
                  if (label)
                      label->setSelection(0, shownLength(*label));
              });
        // Returning true consumes the event, so the label's own menu never opens.
        return true;
    }

private:
    QLabel* m_label;
    std::function<AppLanguage()> m_language;
};

// The label's text as its own document holds it.
void fill(QTextDocument& document, const QLabel& label)
{
    // Follows QLabel's format choice: AutoText counts as rich when Qt::mightBeRichText says so, so
    // the document holds the characters the label shows.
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
    // The language is captured by value; entries are translated in the language passed when the
    // menu is built.
    return TextMenu::make(owner, {.text = [language](const QString& text) { return L10n::text(text, language); },
                                  .canCopy = canCopy,
                                  .copy = std::move(copy),
                                  .selectAll = std::move(selectAll)});
}

void popup(QWidget* owner, const QPoint& globalPos, AppLanguage language, bool canCopy, std::function<void()> copy,
           std::function<void()> selectAll)
{
    TextMenu::popup(make(owner, language, canCopy, std::move(copy), std::move(selectAll)), globalPos);
}

void attach(QLabel* label, std::function<AppLanguage()> language)
{
    if (label)
        new LabelMenu(label, std::move(language));
}

QString selectedPlainText(const QLabel& label)
{
    QString text = label.selectedText();
    // selectedText uses Unicode paragraph and line separators and non-breaking spaces; these
    // become newlines and plain spaces for the clipboard.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

int shownLength(const QLabel& label)
{
    QTextDocument document;
    fill(document, label);
    // characterCount includes the document's closing paragraph separator. Example: "Hi" gives 3 −
    // 1 = 2. An empty label gives 1 − 1 = 0, and max keeps the result at 0 or above.
    return std::max(0, document.characterCount() - 1);
}

} // namespace cw::OverlayTextMenu
