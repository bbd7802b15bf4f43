#pragma once

#include "core/AppLanguage.h"
#include "support/Cancellation.h"

#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cw {

class AnalysisProviderBrand;
class WorkIndicator;
class OnboardingAnswerHost;
class OnboardingResponsePager;

// One practice question to the chosen answer service, its streamed answer paged to a fixed
// height, Cancel, and errors in the interface language. Only the newest request may change
// what is shown; hiding the view cancels the request, so nothing lands on a page that is gone.
class OnboardingPracticeView : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingPracticeView(OnboardingAnswerHost& host, QWidget* parent = nullptr);
    ~OnboardingPracticeView() override;

    QString answer() const { return m_answer; }
    QString error() const { return m_error; }
    bool isBusy() const { return m_busy; }
    // The question the placeholder stands for, in the interface language.
    static QString placeholder(AppLanguage language);

public Q_SLOTS:
    void ask();
    void cancel();
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> run(CancelToken token, QUuid revision, QString question);
    void finish(const QUuid& revision);
    void setBusy(bool busy);
    void showAnswer();
    void showError();

    OnboardingAnswerHost& m_host;
    QString m_answer;
    QString m_error;
    bool m_busy = false;
    TaskHandle m_task;
    QUuid m_revision = QUuid::createUuid();

    QHBoxLayout* m_header = nullptr;
    QLabel* m_title = nullptr;
    AnalysisProviderBrand* m_brand = nullptr;
    QString m_brandKey;
    QLineEdit* m_question = nullptr;
    QPushButton* m_ask = nullptr;
    WorkIndicator* m_spinner = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_notice = nullptr;
    OnboardingResponsePager* m_pager = nullptr;
    QLabel* m_errorLabel = nullptr;
};

} // namespace cw
