#pragma once

#include "core/AppLanguage.h"
#include "overlay/AnswerMessageRules.h"

#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QUuid>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace cw {

class MarkdownView;
class SuggestionStore;

// One card of the overlay's answer column: the question, its status with a copy button, the
// answer as it streams (evidence sections folded away), warnings, errors and cited passages.
// It redraws itself, and only itself, whenever its own store changes.
class AnswerMessageView : public QFrame {
    Q_OBJECT

public:
    AnswerMessageView(const QUuid& id, bool automatic, const QDateTime& createdAt, SuggestionStore* store,
                      AppLanguage language, qreal fontSize, bool dark = false, QWidget* parent = nullptr);

    void setLanguage(AppLanguage language);
    void setFontSize(qreal fontSize);
    // How many times the card redrew; the answer column's tests check that a delta of one
    // answer leaves the other cards alone.
    int redraws() const { return m_redraws; }

public Q_SLOTS:
    void refresh();
    void copyAnswer();

private:
    // A folding group: a small toggle and what it shows when opened.
    struct Disclosure {
        QWidget* box = nullptr;
        QToolButton* toggle = nullptr;
        QWidget* body = nullptr;
    };
    Disclosure makeDisclosure(QWidget* body, const QString& name);
    void buildSections(const QList<AnswerMessageRules::Section>& sections);

    QUuid m_id;
    bool m_automatic;
    QDateTime m_createdAt;
    QPointer<SuggestionStore> m_store;
    AppLanguage m_language;
    qreal m_fontSize;
    bool m_dark;
    int m_redraws = 0;

    QLabel* m_origin = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_question = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_copy = nullptr;
    QLabel* m_waiting = nullptr;
    QVBoxLayout* m_sectionsLayout = nullptr;
    struct SectionRow {
        QWidget* row = nullptr;
        MarkdownView* text = nullptr;
        QToolButton* toggle = nullptr; // evidence sections only
        bool evidence = false;
    };
    QList<SectionRow> m_sections;
    QLabel* m_warning = nullptr;
    QLabel* m_error = nullptr;
    Disclosure m_sources;
    QWidget* m_sourcesList = nullptr;
    QVBoxLayout* m_sourceRows = nullptr;
    QList<QLabel*> m_sourceLabels;
};

} // namespace cw
