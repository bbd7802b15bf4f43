#pragma once

#include <QWidget>

class QFrame;

namespace cw {

// The guide's rounded card on the control background, behind the permission cards and the
// ready page's status rows.
class OnboardingCard : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A thin horizontal rule in the separator colour.
QFrame* onboardingDivider(QWidget* parent);

} // namespace cw
