#pragma once

#include <QObject>
#include <QTimer>

namespace cw {

// Keeps the crash recorder's list of loaded images current: libraries opened after start
// (Qt's platform, image and style plugins, audio and keyring libraries loaded on demand)
// would otherwise leave their frames unnamed in a crash record. Looks once at creation and
// then every few seconds; a look costs one walk of the loader's list and only reads the
// images again when something was loaded or unloaded.
class CrashImageWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 5000;

    explicit CrashImageWatch(QObject* parent = nullptr);

private:
    QTimer m_timer;
};

} // namespace cw
