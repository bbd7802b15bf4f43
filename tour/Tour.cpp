/*
 * Holds the one shot list that the registrars in every file fill at start-up; as a function-local
 * static it is built on first call, so it exists before any registrar runs.
 */
#include "Tour.h"

namespace cw::tour {

std::vector<Shot>& shots()
{
    static std::vector<Shot> list;
    return list;
}

} // namespace cw::tour
