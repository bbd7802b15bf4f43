#pragma once

#include "knowledge/readers/DocumentReading.h"

namespace cw {

// The document-reading module (readers/), loaded on first use from beside this library and
// kept loaded. Throws SidekinError when the module is missing or does not fit this build.
// Safe to call from any thread.
const readers::DocumentReadingFunctions& documentReaders();

// Whether the module is loaded in this process yet.
bool documentReadersLoaded();

} // namespace cw
