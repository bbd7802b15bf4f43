#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace cw {

// The user-defaults store: small named documents and flags, one INI file per suite in
// $XDG_CONFIG_HOME/Cuewright (a new folder is made 0700, a new file 0600, whatever the
// umask). JSON documents are kept as their exact bytes.
class DefaultsStore {
public:
    static inline const QString standardSuite = QStringLiteral("cuewright");
    static inline const QString mockSuite = QStringLiteral("com.cuewright.mock");
    static inline const QString onboardingPreviewSuite =
        QStringLiteral("com.cuewright.onboarding-preview.preferences");

    explicit DefaultsStore(const QString& suite = standardSuite);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    QString suite() const { return m_suite; }
    QString filePath() const;
    static QString folder();

    bool contains(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;

    void setData(const QString& key, const QByteArray& value);
    void setString(const QString& key, const QString& value);
    void setBoolean(const QString& key, bool value);
    void remove(const QString& key);

    // Writes pending changes to disk; false when the file could not be written.
    bool sync();

private:
    QString m_suite;
    std::unique_ptr<QSettings> m_settings;
    bool m_syncFailed = false;
};

} // namespace cw
