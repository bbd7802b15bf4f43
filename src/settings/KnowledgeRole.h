#pragma once

#include "core/EmbeddingService.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace cw {

class LiveSection;
class LocalModelCard;
class ModelField;
class ServicesHost;

// Whether the embedding that indexing needs has passed its check, read from the host.
bool knowledgeConfigured(const ServicesHost& host);

// The Services page's knowledge-base role: which embedding turns passages and queries into
// vectors (the local model or OpenAI with the shared key), its model card or key editor,
// the embedding check, and the offer to rebuild indexes made with another embedding.
class KnowledgeRole : public QWidget {
    Q_OBJECT

public:
    explicit KnowledgeRole(ServicesHost& host, QWidget* parent = nullptr);

Q_SIGNALS:
    void openKnowledgeLibrary();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildServiceParts();
    void verifyIfIdentityChanged();

    ServicesHost& m_host;
    std::optional<EmbeddingService> m_builtFor;
    QString m_verifiedIdentity;
    bool m_seenHasKey = false;

    LiveSection* m_section;
    QLabel* m_providerLabel;
    QComboBox* m_provider;
    QLabel* m_localCaption;
    ModelField* m_model;
    QLabel* m_price;
    QWidget* m_parts = nullptr;
    QLabel* m_partsText = nullptr;
    LocalModelCard* m_card = nullptr;
    QWidget* m_rebuildRow;
    QLabel* m_rebuildText;
    QPushButton* m_rebuild;
    QLabel* m_localCost;
    QLabel* m_reindexNote;
    QPushButton* m_openLibrary;
};

} // namespace cw
