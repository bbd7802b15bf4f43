#pragma once

#include "core/AppBackground.h"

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

    QLabel* label() const { return m_label; }
    Switch* control() const { return m_switch; }

Q_SIGNALS:
    void toggled(bool checked);

private:
    QLabel* m_label;
    Switch* m_switch;
};

} // namespace cw
