#include "InferenceProgram.h"

#include "core/BuildConfig.h"
#include "support/CrashRecorder.h"

int main(int argc, char** argv)
{
    // A crash leaves a small record the application's problem report can list.
    const std::string folder = cw::crash::defaultFolder();
    if (!folder.empty())
        cw::crash::install(folder, {"cuewright-inference", cw::build::kVersion, cw::build::kBuild});
    return cw::inference::InferenceProgram::run(argc, argv);
}
