#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace cw {

class SettingsHost;
class UpdateSettingsView;

// The product's mark and version, the project's pages, the problem report and software update.
class AboutPage : public QWidget {
    Q_OBJECT

public:
    explicit AboutPage(SettingsHost& host, QWidget* parent = nullptr);

    // "Report a problem…": the window shows the feedback sheet.
    std::function<void()> onReportProblem;
    // Opens an address in the browser; tests replace it.
    std::function<void(const QString&)> openAddress;

    void refresh();
    QString guideAddress() const;

private:
    SettingsHost& m_host;
    QLabel* m_version = nullptr;
    QLabel* m_description = nullptr;
    QPushButton* m_author = nullptr;
    QPushButton* m_repository = nullptr;
    QPushButton* m_guide = nullptr;
    QPushButton* m_report = nullptr;
    UpdateSettingsView* m_updates = nullptr;
};

} // namespace cw
