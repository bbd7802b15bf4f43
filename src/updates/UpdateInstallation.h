#pragma once

#include "core/ReleaseVersion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace cw {

// A user-level installation that can update itself:
//   ROOT/versions/1.4.0/bin/cuewright ...   one folder per installed version
//   ROOT/current -> versions/1.4.0          the version that runs (a relative link)
//   ROOT/staging/                           downloads and half-unpacked archives
// The program is started as ROOT/current/bin/cuewright. A new version is unpacked beside the
// others and `current` is switched by renaming a new link over it, so a reader always sees
// the old version or the new one; the previous version stays for rolling back.
class UpdateInstallation {
public:
    static inline const QString programPath = QStringLiteral("bin/cuewright");

    explicit UpdateInstallation(QString root);

    // The installation the running program belongs to; nullopt when it cannot update itself
    // (run from a build tree, installed by the distribution's package manager, or a root it
    // may not write).
    static std::optional<UpdateInstallation> forExecutable(const QString& executablePath);
    static std::optional<UpdateInstallation> running();
    // The program belongs to the system (owned by root, run by someone else): the system's
    // package manager or administrator updates it, never the program itself.
    static bool isSystemProgram(const QString& executablePath);

    const QString& root() const { return m_root; }
    QString versionsFolder() const { return m_root + QStringLiteral("/versions"); }
    QString currentLink() const { return m_root + QStringLiteral("/current"); }
    QString stagingFolder() const { return m_root + QStringLiteral("/staging"); }
    QString versionFolder(const ReleaseVersion& version) const;
    // The program to relaunch, through `current`.
    QString program() const { return currentLink() + QLatin1Char('/') + programPath; }
    // The folder name `current` points at ("1.4.0"), empty when there is no link.
    QString currentVersionName() const;

    // The version is unpacked here already, from an archive with this SHA-256.
    bool isStaged(const ReleaseVersion& version, const QByteArray& sha256) const;
    // Refuses (SystemError) a version that is not above the one `current` points at.
    // Moves an unpacked folder (inside stagingFolder()) to versions/<version> and records the
    // archive's digest. A leftover folder of that version is replaced, never the current one.
    // Throws SystemError.
    void stage(const ReleaseVersion& version, const QString& unpackedFolder, const QByteArray& sha256) const;
    // Points `current` at versions/<version> by renaming a fresh link over it; returns the
    // folder name it pointed at before (empty when none). Throws SystemError.
    QString activate(const ReleaseVersion& version) const;
    // Deletes every version folder (and its record) whose name is not in `keep`. Blocking.
    void prune(const QStringList& keep) const;

private:
    QString receiptPath(const QString& versionName) const;

    QString m_root;
};

} // namespace cw
