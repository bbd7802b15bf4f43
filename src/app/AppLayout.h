#pragma once

#include <QString>

namespace cw {

// Where the program's companions lie, found from the program's own location so the same
// binary works in the build tree and installed:
//   installed: PREFIX/lib/cuewright/{cuewright, cuewright-inference, its libraries, resources/}
//              with PREFIX/bin/cuewright linking to the program;
//   build tree: build/src/app/cuewright beside build/inference/cuewright-inference.
class AppLayout {
public:
    // The folder holding cuewright-inference and its libraries.
    static QString runtimeDirectory(const QString& programDirectory);
    static QString inferenceProgram(const QString& programDirectory);
    // The bundled resources (icon, shipped vocabularies).
    static QString resourcesDirectory(const QString& programDirectory);
};

} // namespace cw
