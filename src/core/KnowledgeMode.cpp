/*
 * Maps each knowledge mode to its display labels, to whether the knowledge base is searched, and
 * to the prompt paragraph that tells the answer model how to weigh retrieved excerpts against
 * general knowledge.
 */
#include "core/KnowledgeMode.h"

namespace cw {

QString label(KnowledgeMode mode)
{
    switch (mode) {
    case KnowledgeMode::general: return QStringLiteral("General Knowledge");
    case KnowledgeMode::hybrid: return QStringLiteral("Hybrid Knowledge");
    case KnowledgeMode::knowledgeBaseOnly: return QStringLiteral("Knowledge Base Only");
    }
    // Reached only for a value outside the three enumerators; the label is then empty.
    return {};
}

// General keeps its full wording here, so only hybrid and knowledgeBaseOnly read shorter than
// label().
QString compactLabel(KnowledgeMode mode)
{
    switch (mode) {
    case KnowledgeMode::general: return QStringLiteral("General Knowledge");
    case KnowledgeMode::hybrid: return QStringLiteral("Hybrid");
    case KnowledgeMode::knowledgeBaseOnly: return QStringLiteral("KB Only");
    }
    return {};
}

// Hybrid and knowledgeBaseOnly both consult the knowledge base; only general skips it.
bool usesKnowledgeBase(KnowledgeMode mode) { return mode != KnowledgeMode::general; }

QString instructions(KnowledgeMode mode)
{
    switch (mode) {
    case KnowledgeMode::general:
        // Tells the model that no knowledge base is consulted, so it must neither cite documents
        // nor invent facts about the user.
        return QStringLiteral(
            "Knowledge mode: GENERAL KNOWLEDGE. No knowledge base is consulted. Answer the current\n"
            "question using your general knowledge and reasoning. Recent conversation, when supplied,\n"
            "clarifies the question; never force a connection to the user's resume or past projects.\n"
            "For hypothetical problems, explain what you would do, without claiming you already did it.\n"
            "Never invent personal experience or facts about the user. Do not cite local documents.");
    case KnowledgeMode::hybrid:
        // Hybrid lets the model decide per question: excerpts are evidence only for documented
        // personal facts, and a general question is answered without citations even when excerpts
        // arrive.
        return QStringLiteral(
            "Knowledge mode: HYBRID. Decide what the current question needs before using any excerpts.\n"
            "For general concepts, technical explanations, unfamiliar job responsibilities, hypothetical\n"
            "scenarios or proposed solutions, answer directly using relevant general knowledge and reasoning.\n"
            "If the question does not require knowledge-base facts, use ONLY general knowledge for the answer,\n"
            "even when retrieved excerpts are supplied. Do not redirect the answer to the user's resume,\n"
            "past projects or achievements merely because they share words with the question.\n"
            "Use excerpts only when the question needs specific documented facts, such as the user's actual\n"
            "experience, project results, or the contents of a document. With partial relevance, combine\n"
            "only directly supported personal facts with relevant general knowledge. Retrieval candidates\n"
            "are NOT proof of relevance. A fully general answer with no document citations is valid.\n"
            "Distinguish what you would do from what the user has actually done. Never invent personal facts.\n"
            "Ignore unrelated excerpts completely. Do not mention the knowledge base or missing evidence\n"
            "when answering a general question; never refuse it merely because the library has no match.");
    case KnowledgeMode::knowledgeBaseOnly:
        // The strict mode: every factual claim needs a supplied excerpt, and gaps are reported in
        // the response language instead of filled.
        return QStringLiteral(
            "Knowledge mode: KNOWLEDGE BASE ONLY. Factual answers must be supported by relevant supplied\n"
            "document excerpts. Do not fill evidence gaps with general knowledge. If documents are unrelated\n"
            "or insufficient, explain the specific gap briefly in the requested response language.\n"
            "Conversation may clarify the question but is not a substitute for document evidence.");
    }
    // An out-of-range value gets an empty paragraph, adding no mode instructions.
    return {};
}

} // namespace cw
