#pragma once

#include "core/AppLanguage.h"
#include "support/Cancellation.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QFileDialog;
class QLabel;
class QPushButton;
class QSpinBox;

namespace cw {

class IndexingProgressView;
class KnowledgeDocumentList;
class KnowledgeDocumentModel;
class KnowledgeImportZone;
class RefreshWhenShown;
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
    KnowledgeDocumentList* documentList() const { return m_documentList; }
    // Whether the page still has to catch up with changes made while it was hidden.
    bool isStale() const;
    // The chooser now open, if any (tests answer it).
    QFileDialog* openChooser() const;
    void selectDocuments();

Q_SIGNALS:
    // Asks the window to show the Services page on a role.
    void openServices(int role);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    ServicesHost& m_host;
    std::optional<TaskHandle> m_verification;
    QPointer<QFileDialog> m_chooser;

    QWidget* m_banner;
    QLabel* m_bannerText;
    QPushButton* m_configure;
    QLabel* m_notices;
    QStringList m_reportedNotices;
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
    KnowledgeDocumentModel* m_documents;
    KnowledgeDocumentList* m_documentList;
    QLabel* m_empty;
    std::optional<AppLanguage> m_listLanguage;
    // The document a Delete was pressed for, until it is gone.
    struct Deleting {
        QString id;
        QString name;
    };
    std::optional<Deleting> m_deleting;
    RefreshWhenShown* m_whenShown;
};

} // namespace cw
