#pragma once

#include "core/AppleSpeechLanguage.h"
#include "platform/OnDeviceSpeech.h"
#include "support/Cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace cw {

// The language asset of the on-device transcriber as the interface sees it: downloads it on
// request, re-checks it, and publishes plain English status lines. It never throws: the
// outcome of a download is the published message, failedLanguage and installed. Where the
// system has no on-device transcriber (Linux) every check and download says so. GUI thread only.
class AppleSpeechManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(std::optional<cw::AppleSpeechLanguage> checkedLanguage READ checkedLanguage NOTIFY checkedLanguageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<cw::AppleSpeechLanguage> failedLanguage READ failedLanguage NOTIFY failedLanguageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool downloadFailed READ downloadFailed NOTIFY failedLanguageChanged)

public:
    static inline const QString downloadingMessage = QStringLiteral("Downloading Apple speech language…");
    static inline const QString installedMessage = QStringLiteral("Installed · offline ready");
    static inline const QString cancelledMessage = QStringLiteral("Apple speech download cancelled.");
    static inline const QString failedMessage =
        QStringLiteral("Apple speech download failed. Check the network and retry.");
    static inline const QString notDownloadedMessage = QStringLiteral("Not downloaded");

    explicit AppleSpeechManager(std::shared_ptr<OnDeviceSpeech> speech = onDeviceSpeech(), QObject* parent = nullptr);
    ~AppleSpeechManager() override;

    bool installed() const { return m_installed; }
    std::optional<AppleSpeechLanguage> checkedLanguage() const { return m_checkedLanguage; }
    bool busy() const { return m_busy; }
    std::optional<AppleSpeechLanguage> failedLanguage() const { return m_failedLanguage; }
    const QString& message() const { return m_message; }
    bool downloadFailed() const { return m_failedLanguage.has_value(); }

    // Starts downloading the language's asset unless a download runs; returns at once.
    void install(AppleSpeechLanguage language);
    // Re-checks whether the language's asset is installed; only the newest check publishes.
    QCoro::Task<> refresh(AppleSpeechLanguage language);
    // Cancels the running download, if any; it then reports the cancellation.
    void cancel();
    // Cancels the running download and waits until its task has ended.
    QCoro::Task<> shutdown();

Q_SIGNALS:
    void installedChanged(bool installed);
    void checkedLanguageChanged(std::optional<cw::AppleSpeechLanguage> language);
    void busyChanged(bool busy);
    void failedLanguageChanged(std::optional<cw::AppleSpeechLanguage> language);
    void messageChanged(const QString& message);

private:
    static QCoro::Task<> download(QPointer<AppleSpeechManager> self, std::shared_ptr<OnDeviceSpeech> speech,
                                  AppleSpeechLanguage language, CancelToken token);

    void setInstalled(bool installed);
    void setCheckedLanguage(std::optional<AppleSpeechLanguage> language);
    void setBusy(bool busy);
    void setFailedLanguage(std::optional<AppleSpeechLanguage> language);
    void setMessage(const QString& message);

    const std::shared_ptr<OnDeviceSpeech> m_speech;
    bool m_installed = false;
    std::optional<AppleSpeechLanguage> m_checkedLanguage;
    bool m_busy = false;
    std::optional<AppleSpeechLanguage> m_failedLanguage;
    QString m_message;
    TaskHandle m_task;
    QUuid m_revision = QUuid::createUuid();
};

} // namespace cw
