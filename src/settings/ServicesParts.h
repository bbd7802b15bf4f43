#pragma once

#include "core/AppLanguage.h"

#include "ui/CardFrame.h"
#include "ui/SymbolText.h"

#include <QFrame>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace cw {

// The titled card of the Services page's roles: a headline, then the content, on a faint
// rounded fill that takes the full width.
class LiveSection : public CardFrame {
    Q_OBJECT

public:
    explicit LiveSection(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QVBoxLayout* content() const { return m_content; }

private:
    QLabel* m_title;
    QVBoxLayout* m_content;
};

// A labelled model-name row: the translated title 120 wide, then a field that writes every
// edit through `write` untrimmed. Without a prompt the placeholder is the translated title.
class ModelField : public QWidget {
    Q_OBJECT

public:
    ModelField(QString title, std::optional<QString> prompt, std::function<void(const QString&)> write,
               QWidget* parent = nullptr);
    void setValue(const QString& value);
    void setLanguage(AppLanguage language);
    QLineEdit* field() const { return m_field; }

private:
    QString m_title;
    std::optional<QString> m_prompt;
    QLabel* m_label;
    QLineEdit* m_field;
};

// A picker that may be narrower than its longest option, so a row of them fits the page.
void compactCombo(QComboBox* combo);
// Puts plain text on the clipboard; true only when the clipboard now holds exactly that text.
bool copyPlainText(const QString& text);
// A capsule with one short tag.
QLabel* tagChip(const QString& text, QWidget* parent);

} // namespace cw
