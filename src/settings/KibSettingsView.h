#pragma once

#include "core/AppLanguage.h"

#include <QFrame>
#include <QPointer>

#include <memory>

class QButtonGroup;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;

namespace cw {

class DetectionTestHost;
class DetectionTestSection;
class SettingsHost;
class TrailingSwitch;

// The answer-trigger role of the services page: automatic answers and how readily they
// start, the local question-detection model (download, load, cancel, delete, a test on a
// typed question) and how consecutive questions are merged. Every choice is one settings
// field; model actions go to the host.
class KibSettingsView : public QWidget {
    Q_OBJECT

public:
    explicit KibSettingsView(SettingsHost& host, QWidget* parent = nullptr);
    ~KibSettingsView() override;

    void refresh();

private:
    struct StatusLine {
        QWidget* box = nullptr;
        QLabel* icon = nullptr;
        QLabel* text = nullptr;
    };
    StatusLine statusLine(QWidget* parent, const QString& identifier);
    bool isLocked() const;
    void confirmRemoval();

    SettingsHost& m_host;
    std::unique_ptr<DetectionTestHost> m_testHost;

    TrailingSwitch* m_enabled = nullptr;
    QLabel* m_summary = nullptr;
    StatusLine m_status;
    QLabel* m_cloudNote = nullptr;
    QLabel* m_sensitivityTitle = nullptr;
    QLabel* m_level = nullptr;
    QPushButton* m_reset = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_fewer = nullptr;
    QLabel* m_more = nullptr;

    QLabel* m_modelTitle = nullptr;
    StatusLine m_installStatus;
    QPushButton* m_primary = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_delete = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_transferStatus = nullptr;
    QLabel* m_failedNote = nullptr;
    QLabel* m_listeningNote = nullptr;
    QToolButton* m_testToggle = nullptr;
    DetectionTestSection* m_test = nullptr;
    QPointer<QMessageBox> m_confirmation;

    QLabel* m_policyTitle = nullptr;
    QButtonGroup* m_policy = nullptr;
    QLabel* m_policyDescription = nullptr;
    QLabel* m_historyIcon = nullptr;
    QLabel* m_historyNote = nullptr;
};

} // namespace cw
