#pragma once

#include "core/AppLanguage.h"
#include "stores/AnswerState.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace cw {

class SuggestionStore;

// What one answer card shows, derived from the answer's store without any widget: the card
// binds this to its controls, tests check it as a table.
class AnswerMessageRules {
public:
    struct Section {
        QString content;
        bool evidence = false; // folds away under "Evidence & notes"
    };

    struct Content {
        QString status;
        bool spinner = false;
        bool copy = false;
        std::optional<QString> waiting;
        QList<Section> sections;
        std::optional<QString> warning;
        std::optional<QString> error;
        QStringList sources; // "[S2] Handbook.pdf · p.4 · chunk 4", by ascending number
    };

    static QString statusText(AnswerState state, AppLanguage language);
    static QString originText(bool automatic, AppLanguage language);
    static QString originSymbol(bool automatic);
    // The card's identifier: "answer-card-" and the id in upper case.
    static QString cardName(const QUuid& id);

    // When the question was asked, as a short time of day in the interface language's locale.
    static QString timeText(const QDateTime& createdAt, AppLanguage language);

    static Content content(const SuggestionStore& store, AppLanguage language);
};

} // namespace cw
