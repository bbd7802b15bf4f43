#include "InferenceProgram.h"

int main(int argc, char** argv)
{
    return cw::inference::InferenceProgram::run(argc, argv);
}
