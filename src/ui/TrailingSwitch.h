#pragma once

#include "core/AppBackground.h"
#include "ui/MeasuredLabel.h"

#include <QLabel>
#include <QWidget>

namespace cw {

class Switch;

// A full-width on/off row: the label at the leading edge, stretched, and a mini switch at the
// trailing edge. The settings window and the setup guide use it for their on/off settings.
class TrailingSwitch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked NOTIFY toggled)

public:
    explicit TrailingSwitch(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    bool isChecked() const;
    void setChecked(bool checked);
    void setBackground(AppBackground background);
    // In a column whose width is set from outside (a settings card): the row takes that width,
    // so neither its text's own preferred width nor its height there is measured
    // (MeasuredLabel::setFillsColumn, columnSizeHint).
    void setFillsColumn(bool fills);
    QSize sizeHint() const override;

    QLabel* label() const { return m_label; }
    Switch* control() const { return m_switch; }

Q_SIGNALS:
    void toggled(bool checked);

private:
    MeasuredLabel* m_label;
    Switch* m_switch;
    bool m_fillsColumn = false;
};

} // namespace cw
