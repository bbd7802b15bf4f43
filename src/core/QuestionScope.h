#pragma once

#include <QStringView>

namespace cw::QuestionScope {

// True when the question cannot be understood without the conversation before it
// ("why?", "what about the cache?", "how does it scale?"); retrieval and the prompt then
// bring that conversation along.
bool needsContext(QStringView question);

} // namespace cw::QuestionScope
