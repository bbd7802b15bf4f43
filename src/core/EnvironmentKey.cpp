#include "core/EnvironmentKey.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string.h>
#include <unistd.h>

namespace cw {

std::optional<QString> EnvironmentKey::take()
{
    static std::optional<QString> value;
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsSet(variable))
            value = qEnvironmentVariable(variable);
        // unsetenv only drops the entry from the list: the text stays in the block the
        // process started with, readable in /proc/<pid>/environ (and in a core dump) for as
        // long as the process lives. Overwrite it in place first.
        // Every entry of that name: an environment may carry it twice.
        const size_t nameLength = std::strlen(variable);
        for (char** entry = environ; entry && *entry; ++entry) {
            if (std::strncmp(*entry, variable, nameLength) == 0 && (*entry)[nameLength] == '=') {
                char* text = *entry + nameLength + 1;
                explicit_bzero(text, std::strlen(text));
            }
        }
        qunsetenv(variable);
    });
    return value;
}

} // namespace cw
