#include "InferenceProgram.h"

#include "support/CrashRecorder.h"
#include "version/Version.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // A crash leaves a small record the application's problem report can list.
    const std::string folder = cw::crash::defaultFolder();
    if (!folder.empty()) {
        const auto status = cw::crash::install(folder, {"cuewright-inference", cw::build::version(), cw::build::buildNumber()});
        if (!status.folderProblem.empty())
            std::fprintf(stderr, "cuewright-inference: crash records cannot be kept: %s\n", status.folderProblem.c_str());
    }
    return cw::inference::InferenceProgram::run(argc, argv);
}
