#pragma once

#include <QPlainTextEdit>

namespace cw {

// A multi-line text box of a form. Tab and Shift+Tab move on to the next or previous control,
// as in every other field of the window, and no tab character gets into its text, where it
// would be invisible: a pasted, dropped or composed one becomes a space. Text set by the
// program is shown as it is given.
class MultiLineBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MultiLineBox(QWidget* parent = nullptr);

    // `text` with every tab character turned into a space.
    static QString withoutTabs(QString text);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};

} // namespace cw
