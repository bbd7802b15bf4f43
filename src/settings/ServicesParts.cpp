/*
 * Provides shared pieces for the Services page roles. LiveSection is a card with a headline
 * followed by a padded vertical content layout. ModelField is a label and line-edit row whose user
 * edits go to a callback. The free helpers narrow combo boxes, copy text to the clipboard with a
 * read-back check, and draw tag chips. ModelField starts in English, and its owner calls
 * setLanguage to translate it.
 */
#include "settings/ServicesParts.h"

#include "core/L10n.h"
#include "settings/SettingsSection.h"
#include "ui/AccessibleText.h"
#include "ui/Theme.h"
#include "ui/SymbolText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace cw {

namespace {

QColor sectionFill()
{
    // The card fill is textPrimary(false) at 3.5% opacity, a faint tint rather than a solid
    // colour.
    QColor fill = Theme::textPrimary(false);
    fill.setAlphaF(0.035);
    return fill;
}

} // namespace

LiveSection::LiveSection(QWidget* parent) : CardFrame(sectionFill(), Theme::Radius::card, parent)
{
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(16, 16, 16, 16);
    m_content->setSpacing(12);
    // The headline is the first widget in the content layout, so anything a section adds through
    // content() sits below it.
    m_title = settingsstyle::headline(this);
    m_content->addWidget(m_title);
}

void LiveSection::setTitle(const QString& title) { m_title->setText(title); }

ModelField::ModelField(QString title, std::optional<QString> prompt, std::function<void(const QString&)> write,
                       QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_prompt(std::move(prompt))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setFixedWidth(120);
    m_field = new QLineEdit(this);
    row->addWidget(m_label);
    row->addWidget(m_field, 1);
    // textEdited fires only on user edits and not on setText, so setValue never writes a value
    // back through the callback.
    connect(m_field, &QLineEdit::textEdited, this, [write = std::move(write)](const QString& text) { write(text); });
    setLanguage(AppLanguage::english);
}

void ModelField::setValue(const QString& value)
{
    // Skipping equal text keeps the cursor position and selection when a refresh passes the value
    // the field already holds.
    if (m_field->text() != value)
        m_field->setText(value);
}

void ModelField::setLanguage(AppLanguage language)
{
    const QString title = L10n::text(m_title, language);
    m_label->setText(title);
    AccessibleText::setName(m_field, title);
    // A given prompt is used as it stands without translation; only the fallback, the title, is
    // translated.
    m_field->setPlaceholderText(m_prompt.value_or(title));
}

void compactCombo(QComboBox* combo)
{
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With AdjustToMinimumContentsLengthWithIcon the combo can be narrower than its longest item,
    // down to about 14 characters, and Expanding lets it fill the row.
    combo->setMinimumContentsLength(14);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool copyPlainText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // The clipboard is cleared and then set, and the text is read back, so the result is false
    // when there is no clipboard or when the clipboard did not keep exactly this text.
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

QLabel* tagChip(const QString& text, QWidget* parent)
{
    auto* chip = new QLabel(text, parent);
    chip->setFont(captionFont(chip->font()));
    QColor fill = Theme::textPrimary(false);
    fill.setAlphaF(0.05);
    // HexArgb keeps the 5% alpha in the style sheet colour, written as #AARRGGBB.
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 9px; padding: 3px 8px; }")
                            .arg(fill.name(QColor::HexArgb)));
    return chip;
}

} // namespace cw
