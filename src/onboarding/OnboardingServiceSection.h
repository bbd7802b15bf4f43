#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace cw {

// A numbered card: a round number badge and a title over the content.
class OnboardingServiceSection : public QWidget {
    Q_OBJECT

public:
    OnboardingServiceSection(int number, const QString& title, bool showsBorder, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // The card's body, below the header; the card takes ownership.
    void addContent(QWidget* content);
    QVBoxLayout* contentLayout() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showsBorder;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_content = nullptr;
};

} // namespace cw
