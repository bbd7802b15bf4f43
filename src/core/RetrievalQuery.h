#pragma once

#include <QString>

#include <optional>

namespace cw {

// A question as the answer service sees it, with the texts its documents are searched by.
struct RetrievalQuery {
    QString question; // white-space runs collapsed to one space, no white space at the ends
    QString semantic; // embedded for the vector search; shown to the service as the retrieval intent
    QString lexical;  // the keyword search text

    bool operator==(const RetrievalQuery&) const = default;

    // A question that refers back to earlier talk is searched together with the previous
    // question and the tail of the conversation; a self-contained one uses neither.
    static RetrievalQuery formulate(const QString& question, const QString& context,
                                    const std::optional<QString>& previousQuestion);
};

} // namespace cw
