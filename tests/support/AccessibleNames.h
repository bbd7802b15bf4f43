#pragma once

#include "core/AppLanguage.h"
#include "core/L10n.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace cw::test {

// What a screen reader would speak for each control of `root` that a person can reach: the
// identifier tests find a control by is never its name, and a control a person operates
// (button, combo, field, slider, anything taking Tab focus) has a name. Returns one line per
// fault, empty when every control reads right. Given a Chinese interface, a name the code
// gave a control that is an English text the tables translate is a fault too: the reader
// would speak English where the window shows Chinese.
inline QStringList accessibleNameFaults(QWidget* root, AppLanguage language = AppLanguage::english)
{
    const bool chinese = language == AppLanguage::simplifiedChinese || language == AppLanguage::traditionalChinese;
    QStringList faults;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // Scroll bars and scroll areas are spoken through what they hold.
        if (!widget->isVisibleTo(root) || qobject_cast<QScrollBar*>(widget) || qobject_cast<QScrollArea*>(widget))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        const QString id = widget->objectName();
        const QString where = id.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : id;
        if (!id.isEmpty() && name == id) {
            faults << QStringLiteral("identifier spoken as the name: ") + where;
            continue;
        }
        const QString given = widget->accessibleName();
        if (chinese && !given.trimmed().isEmpty() && L10n::text(given, language) != given)
            faults << QStringLiteral("English name in a Chinese interface: ") + where + QStringLiteral(" (") + given + QLatin1Char(')');
        const bool operated = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)
                              || qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSlider*>(widget)
                              || qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget)
                              || qobject_cast<QTextEdit*>(widget) || (widget->focusPolicy() & Qt::TabFocus);
        // A combo's or spin box's own line edit is spoken through its owner.
        const QWidget* owner = widget->parentWidget();
        if (operated && name.trimmed().isEmpty() && !qobject_cast<const QComboBox*>(owner)
            && !qobject_cast<const QAbstractSpinBox*>(owner))
            faults << QStringLiteral("no name: ") + where;
    }
    return faults;
}

} // namespace cw::test
