#pragma once

#include <QFrame>

class QLabel;
class QVBoxLayout;

namespace cw {

// The titled card in which settings pages group their controls: a heading with its icon,
// then the content on a faint rounded fill.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    SettingsSection(const QString& icon, int spacing, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QVBoxLayout* content() const { return m_content; }
    // A section takes the width of its page's column (see columnSizeHint).
    QSize sizeHint() const override;

private:
    QLabel* m_title;
    QVBoxLayout* m_content;
};

// Small helpers shared by the pages.
namespace settingsstyle {
QLabel* caption(QWidget* parent, bool wrap = true);
// Gives `label` the caption's look (smaller, secondary colour) and returns it.
QLabel* asCaption(QLabel* label, bool wrap = true);
QLabel* headline(QWidget* parent);
QFrame* divider(QWidget* parent);
} // namespace settingsstyle

} // namespace cw
