#pragma once

#include "core/LocalModelCatalogue.h"
#include "core/LocalModelKind.h"
#include "core/ModelDistribution.h"
#include "core/ModelDownload.h"
#include "support/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace cw {

// Where a model file may be fetched from, and how a model kind is installed: downloaded
// into a private staging folder, verified file by file, assembled with its marker and only
// then swapped in for the previous folder. Whatever fails before the swap, the installed
// model stays as it was.
class LocalModelInstaller {
public:
    // ---- Sources, tried in order until one delivers the right digest.

    // Distribution address, catalogue mirrors, mirrors derived from the primary host, then
    // the primary address; duplicates (exact text) keep their first place. Never empty.
    static QList<QUrl> candidateURLs(const ModelDownload& download, const std::optional<QUrl>& distributionBase);
    static QList<QUrl> candidateURLs(const ModelDownload& download)
    {
        return candidateURLs(download, ModelDistribution::baseURL());
    }
    static QList<QUrl> hostMirrors(const QUrl& url);
    // "https://" + host + "/" + the whole address, for proxies that take an address appended.
    static QList<QUrl> prefixMirrors(const QStringList& hosts, const QUrl& url);
    static QList<QUrl> universityMirrors(const QUrl& url);

    static const QString primaryModelHost;     // huggingface.co
    static const QString primaryMirrorHost;    // its public mirror
    static const QString releaseHost;          // github.com
    static const QString archiveHost;          // its source-archive host
    static const QStringList releaseProxyHosts;
    static const QStringList archiveProxyHosts;
    static const QStringList universityReleaseMirrors;
    static const QString pythonRuntimeProject; // owner/repository of the standalone Python builds

    // ---- Installation.

    // Leaves the complete file at the destination (which must not exist yet) or throws.
    // Answers true when it has already checked the file's bytes against `download.sha256`
    // (hashing as they arrived), so the installer need not read the file again.
    using Downloader = std::function<QCoro::Task<bool>(ModelDownload download, QString destination, CancelToken token)>;
    using Status = std::function<void(const QString& text)>;

    // Sends "Downloading local model…" before each file and "Verifying local model…" once it
    // has arrived. Throws CancelledError when `token` is cancelled, SidekinError for a digest
    // mismatch or an unusable file, SystemError for file-system failures, and whatever the
    // downloader throws. The staging folder is removed on every way out.
    static QCoro::Task<> install(LocalModelKind kind, QString root, Downloader downloader, Status status = {},
                                 CancelToken token = {},
                                 LocalModelCatalogue catalogue = LocalModelCatalogue::standard());

    // Moves `source` into the place of `target`, keeping the previous target in a
    // ".previous-" backup until the move succeeded and putting it back when it did not.
    static void commit(const QString& source, const QString& target);

    // What a process that ended during an installation left below the root: staging folders
    // are removed, and a backup is put back when it holds the only copy of its model (it is
    // removed only when the model folder it was taken from is complete again).
    static void sweepLeftovers(const QString& root,
                               const LocalModelCatalogue& catalogue = LocalModelCatalogue::standard());

    static const QString stagingPrefix;  // ".install-"
    static const QString backupPrefix;   // ".previous-"
};

inline const QString kDownloadingLocalModel = QStringLiteral("Downloading local model…");
inline const QString kVerifyingLocalModel = QStringLiteral("Verifying local model…");
inline const QString kLocalModelInstallationFailed = QStringLiteral("Local model installation failed. Retry the download.");

} // namespace cw
