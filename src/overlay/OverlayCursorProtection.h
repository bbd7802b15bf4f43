#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace cw {

// While capture exclusion is wanted, the text (I-beam) pointer never shows over the panel:
// every widget inside it that asks for the I-beam gets the arrow instead, and gets its own
// pointer back when the protection is switched off or stopped.
class OverlayCursorProtection : public QObject {
    Q_OBJECT

public:
    explicit OverlayCursorProtection(QWidget* window);
    ~OverlayCursorProtection() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
    void replace(QWidget* widget);
    void restoreAll();

    QPointer<QWidget> m_window;
    bool m_enabled = false;
    bool m_stopped = false;
    bool m_changing = false;
    std::vector<QPointer<QWidget>> m_replaced;
};

} // namespace cw
