#include "InferenceProgram.h"

#include "support/CrashRecorder.h"
#include "version/Version.h"

int main(int argc, char** argv)
{
    // A crash leaves a small record the application's problem report can list.
    const std::string folder = cw::crash::defaultFolder();
    if (!folder.empty())
        cw::crash::install(folder, {"cuewright-inference", cw::build::version(), cw::build::buildNumber()});
    return cw::inference::InferenceProgram::run(argc, argv);
}
