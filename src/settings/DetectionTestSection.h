#pragma once

#include "core/AppLanguage.h"
#include "core/RuviTriggerController.h"
#include "settings/DetectionTestRun.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cw {

// What the detection test needs of the application: the question-detection runtime's state
// and the test itself.
class DetectionTestHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    using Done = DetectionTestDone;

    virtual AppLanguage language() const = 0;
    virtual double threshold() const = 0;
    virtual bool isTesting() const = 0;
    // Listening, changing state or testing: the test and the model buttons are locked.
    virtual bool isLocked() const = 0;
    virtual bool runtimeBusy() const = 0;
    virtual bool runtimeInstalled() const = 0;
    virtual std::unique_ptr<DetectionTestRun> startTest(const QString& text, Done done) = 0;

Q_SIGNALS:
    void changed();
};

// Type a sample question and see whether the local model would start an answer, and how
// long its decision took. No paid service is involved.
class DetectionTestSection : public QWidget {
    Q_OBJECT

public:
    explicit DetectionTestSection(DetectionTestHost& host, QWidget* parent = nullptr);
    ~DetectionTestSection() override;

    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void run();
    void cancelRun();

    DetectionTestHost& m_host;
    std::optional<RuviDiagnosticResult> m_result;
    QString m_error;
    double m_threshold = 0;
    std::unique_ptr<DetectionTestRun> m_run;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_spinner = nullptr;
    QLabel* m_verdict = nullptr;
    QLabel* m_prediction = nullptr;
    QLabel* m_preparation = nullptr;
    QLabel* m_reason = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace cw
