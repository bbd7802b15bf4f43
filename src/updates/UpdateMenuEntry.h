#pragma once

#include "core/AppLanguage.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace cw {

class AppUpdateController;

// The update entry of the tray menu, without widgets: its title, whether it shows the
// update symbol, whether it is enabled, and the result of a check it started. The tray
// shows it and calls trigger(); an alert titled resultTitle() shows while showsResult().
class UpdateMenuEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool awaitingResult READ awaitingResult NOTIFY changed)
    Q_PROPERTY(bool showsResult READ showsResult NOTIFY changed)

public:
    static inline const QString identifier = QStringLiteral("menu-update-entry");

    UpdateMenuEntry(AppUpdateController& updates, AppLanguage language, QObject* parent = nullptr);

    void setLanguage(AppLanguage language);

    QString title() const;
    // "arrow.down.circle.fill" beside the title while an update is on offer.
    bool showsUpdateSymbol() const;
    bool enabled() const;
    bool awaitingResult() const { return m_awaitingResult; }
    bool showsResult() const { return m_showsResult; }

    QString resultTitle() const;
    QString resultMessage() const;
    QString resultButton() const;

    void trigger();
    // The alert was closed.
    void closeResult();

Q_SIGNALS:
    void changed();

private:
    void phaseDidChange();

    QPointer<AppUpdateController> m_updates;
    AppLanguage m_language;
    bool m_awaitingResult = false;
    bool m_showsResult = false;
};

} // namespace cw
