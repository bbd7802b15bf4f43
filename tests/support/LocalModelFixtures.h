#pragma once

// Small local models with known digests, for tests of the catalogue, installer, downloader,
// self-check and model manager. Header-only: users link cw_core themselves.

#include "core/LocalModelCatalogue.h"
#include "core/LocalModelKind.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <map>

#include "FileBytes.h"

namespace cw::test {

inline QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A catalogue shaped like the real one (same kinds, folders and installed names) whose
// files are a few bytes each, served from `base` + "/" + name.
struct SmallModels {
    LocalModelCatalogue catalogue;
    std::map<QString, QByteArray> contents;  // by download name

    static SmallModels make(const QUrl& base, const std::map<QString, QByteArray>& overrides = {})
    {
        SmallModels models;
        for (LocalModelKind kind : allCases<LocalModelKind>()) {
            const LocalModelCatalogue::Entry& real = LocalModelCatalogue::standard().entry(kind);
            LocalModelCatalogue::Entry entry{real.directory, real.files, {}};
            for (const ModelDownload& original : real.downloads) {
                QByteArray bytes = QByteArrayLiteral("model bytes of ") + original.name.toUtf8();
                if (const auto it = overrides.find(original.name); it != overrides.end())
                    bytes = it->second;
                models.contents[original.name] = bytes;
                ModelDownload download = original;
                download.url = base.resolved(QUrl(original.name));
                download.sha256 = sha256Hex(bytes);
                download.mirrors.clear();
                download.availableOnDistribution = false;
                entry.downloads << download;
            }
            models.catalogue.setEntry(kind, entry);
        }
        return models;
    }

    // Writes the kind's files and a matching marker straight into its folder.
    void installDirectly(LocalModelKind kind, const QString& root, const QByteArray& tag = {}) const
    {
        const LocalModelCatalogue::Entry& entry = catalogue.entry(kind);
        const QString folder = catalogue.location(kind, root);
        QJsonObject marker;
        for (qsizetype i = 0; i < entry.files.size(); ++i) {
            const QByteArray bytes = contents.at(entry.downloads[i].name) + tag;
            writeBytes(folder + QLatin1Char('/') + entry.files[i], bytes);
            marker.insert(entry.files[i], qint64(bytes.size()));
        }
        writeBytes(folder + QStringLiteral("/installed.json"), QJsonDocument(marker).toJson());
    }
};

} // namespace cw::test
