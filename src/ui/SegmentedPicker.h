#pragma once

#include <QPushButton>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QLabel;

namespace cw {

// The one segmented control of every window (the guide's choices, the Services roles, the
// floating window's background, the consecutive-question policy): a rounded track holding
// exclusive segments, the chosen one filled with the accent. Colours come from the palette,
// so it reads on a light and a dark scheme alike.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(QWidget* parent = nullptr);

    // Appends a segment; `objectName` names its button (tests and screen readers find it).
    QAbstractButton* addSegment(const QString& objectName, const QString& title = {});
    QAbstractButton* segment(int index) const;
    int count() const;
    QButtonGroup* group() const { return m_group; }

    void setTitles(const QStringList& titles);
    void setCurrentIndex(int index);
    int currentIndex() const;
    // Segments share the width equally instead of each taking its text's width.
    void setEqualWidths(bool equal);
    // The label that names a picker's group: a label beside it whose buddy it is (none for a
    // widget that is no picker). A screen reader hears it with each segment.
    static QLabel* labelOf(QWidget* picker);

Q_SIGNALS:
    // The user picked a segment (not emitted by setCurrentIndex).
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class SegmentButton;
    // Tab reaches the picker at its chosen segment only (while none is chosen, the one last
    // focused or the first enabled one); the arrow keys move along the segments from there,
    // choosing as they go, as in a group of radio buttons.
    void keepTabStop(bool followChoice);

    QButtonGroup* m_group = nullptr;
    QHBoxLayout* m_row = nullptr;
    bool m_equal = false;
};

// One segment of a SegmentedPicker: a push button to tests, a radio button of its group to the
// keyboard and to screen readers (checked while chosen).
class SegmentButton : public QPushButton {
    Q_OBJECT

public:
    explicit SegmentButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace cw
