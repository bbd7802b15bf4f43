#pragma once

#include "core/AppLanguage.h"
#include "core/Speaker.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

namespace cw {

class TranscriptStore;
class TranscriptTranslationStore;

// The rows of the overlay's transcript pane over the live stores: one row per finished line,
// then the partial text of the other side and of the user while they are not empty. Each
// row holds what it shows (the trimmed text, the speaker, the translation under it), so a
// store change becomes the few row changes it really is: a line arriving is one inserted
// row, the oldest leaving at the limit one removed row, a revision or a translation one
// changed row, a partial update one changed row.
class TranscriptListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        SpeakerRole = Qt::UserRole + 1, // int(Speaker)
        TranslationRole,                // QString, invalid when the row has no translation
        PartialRole,                    // bool
    };

    TranscriptListModel(TranscriptStore& transcript, TranscriptTranslationStore& translation, QObject* parent = nullptr);

    // Who the other side's partial text belongs to (Room in person, else Them), and the
    // language of the speaker names read out to assistive technology.
    void setPartialThemSpeaker(Speaker speaker);
    void setLanguage(AppLanguage language);

    // Follow the stores; each emits only the rows that changed.
    void syncLines();
    void syncPartials();
    void syncTranslations();

    int lineCount() const { return int(m_lines.size()); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QUuid id;
        Speaker speaker = Speaker::them;
        QString text; // trimmed
        std::optional<QString> translation; // trimmed
        bool operator==(const Row&) const = default;
    };
    const Row* rowAt(int row) const;
    // The partial rows sit after the lines: `them` first.
    int partialRow(bool you) const;
    void syncPartial(bool you, const QString& text, Speaker speaker);

    TranscriptStore& m_transcript;
    TranscriptTranslationStore& m_translation;
    Speaker m_partialThemSpeaker = Speaker::them;
    AppLanguage m_language = AppLanguage::english;
    QList<Row> m_lines;
    std::optional<Row> m_partialThem;
    std::optional<Row> m_partialYou;
};

} // namespace cw
