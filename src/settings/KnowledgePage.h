#pragma once

#include "support/Cancellation.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFileDialog;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace cw {

class IndexingProgressView;
struct KnowledgeDocument;
class KnowledgeImportZone;
class ServicesHost;

// The Knowledge page: adding documents (dropped or chosen), the batch being indexed, every
// stored document with its state, re-indexing, deleting and showing the stored copy, and how
// many passages an answer may cite. Until the embedding service has passed its check the
// content is greyed and inert, and no path imports anything.
class KnowledgePage : public QWidget {
    Q_OBJECT

public:
    explicit KnowledgePage(ServicesHost& host, QWidget* parent = nullptr);
    ~KnowledgePage() override;

    KnowledgeImportZone* importZone() const { return m_zone; }
    // Whether the page still has to catch up with changes made while it was hidden.
    bool isStale() const { return m_stale; }
    // The chooser now open, if any (tests answer it).
    QFileDialog* openChooser() const;
    void selectDocuments();

Q_SIGNALS:
    // Asks the window to show the Services page on a role.
    void openServices(int role);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One document's row and the texts it was built from; a row is built again only when
    // what it shows changes.
    struct DocumentRow {
        QWidget* box = nullptr;
        QString shown;
    };
    void hostChanged();
    void refresh();
    void syncDocuments();
    QWidget* makeDocumentRow(const KnowledgeDocument& document, bool busy, bool indexing);

    ServicesHost& m_host;
    std::optional<TaskHandle> m_verification;
    QPointer<QFileDialog> m_chooser;

    QWidget* m_banner;
    QLabel* m_bannerText;
    QPushButton* m_configure;
    QWidget* m_content;
    QLabel* m_title;
    KnowledgeImportZone* m_zone;
    QLabel* m_dataCaption;
    QWidget* m_staleRow;
    QLabel* m_staleText;
    QPushButton* m_reindexAll;
    QLabel* m_evidenceTitle;
    QSpinBox* m_evidence;
    QLabel* m_evidenceCaption;
    IndexingProgressView* m_progress;
    QLabel* m_success;
    QLabel* m_message;
    QPushButton* m_diagnostics;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QHash<QString, DocumentRow> m_documentRows;
    QStringList m_documentOrder;
    bool m_stale = true;
};

} // namespace cw
