#pragma once

#include "core/LocalModelKind.h"
#include "core/ModelDownload.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace cw {

// The files that make up each local model kind and the folder it is installed in. The
// standard catalogue is the published one; installers, checks and the model manager take
// a catalogue so that tests can install small files with known digests instead.
class LocalModelCatalogue {
public:
    struct Entry {
        QString directory;
        QStringList files;                // installed names, in download order
        QList<ModelDownload> downloads;   // the n-th is installed as files[n]
    };

    static const LocalModelCatalogue& standard();

    const Entry& entry(LocalModelKind kind) const;
    void setEntry(LocalModelKind kind, Entry entry);

    QString location(LocalModelKind kind, const QString& root) const;
    bool isInstalled(LocalModelKind kind, const QString& root) const;
    // The installed test for a folder anywhere (a backup folder, for instance).
    bool isInstalledAt(LocalModelKind kind, const QString& folder) const;

private:
    std::map<LocalModelKind, Entry> m_entries;
};

} // namespace cw
