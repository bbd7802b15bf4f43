#include "support/DefaultsStore.h"

#include "support/PrivateFiles.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace cw {

QString DefaultsStore::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Cuewright");
}

DefaultsStore::DefaultsStore(const QString& suite) : m_suite(suite)
{
    // The settings say which services the user has and where; like the other private
    // files they are the user's alone, whatever the umask. QSettings replaces the file
    // keeping the mode of the one it replaces, so it is created private here first.
    files::makePrivateFolder(folder());
    const QByteArray path = QFile::encodeName(filePath());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    m_settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

DefaultsStore::~DefaultsStore() = default;

QString DefaultsStore::filePath() const { return folder() + QLatin1Char('/') + m_suite + QStringLiteral(".ini"); }

bool DefaultsStore::contains(const QString& key) const { return m_settings->contains(key); }

std::optional<QByteArray> DefaultsStore::data(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QString> DefaultsStore::string(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> DefaultsStore::boolean(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toBool();
}

void DefaultsStore::setData(const QString& key, const QByteArray& value) { m_settings->setValue(key, value); }

void DefaultsStore::setString(const QString& key, const QString& value) { m_settings->setValue(key, value); }

void DefaultsStore::setBoolean(const QString& key, bool value) { m_settings->setValue(key, value); }

void DefaultsStore::remove(const QString& key) { m_settings->remove(key); }

bool DefaultsStore::sync()
{
    // QSettings keeps reporting its first error for good. After a failure, a fresh one on
    // the same file (it shares the cached contents, unwritten changes included) reports
    // this attempt's own outcome.
    if (m_syncFailed)
        m_settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
    m_settings->sync();
    m_syncFailed = m_settings->status() != QSettings::NoError;
    return !m_syncFailed;
}

} // namespace cw
