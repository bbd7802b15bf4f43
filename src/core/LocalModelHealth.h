#pragma once

#include "core/LocalModelKind.h"
#include "support/RawEnum.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace cw {

// Whether a downloaded model works on this machine now: the outcome of one self-check.
// Held in memory only.
struct LocalModelHealth {
    enum class Stage { ready, files, runtime, load, memory, inference, interrupted };

    // What the diagnostic report says about the machine. current() reads this one; tests
    // pass their own.
    struct SystemFacts {
        std::optional<QString> shortVersion;  // absent: "unknown"
        std::optional<QString> buildVersion;
        QString system;
        QString hardware;
        QString processor;
        QString processArchitecture;
        quint64 physicalMemoryBytes = 0;
        static SystemFacts current();
    };

    Stage stage = Stage::files;
    QDateTime checkedAt;
    QString checksum;     // "passed" or "failed", never a digest
    QString runtimeCode;  // "ok", or the code of what failed

    bool ready() const { return stage == Stage::ready; }
    // English when `english`, else Simplified Chinese.
    QString advice(bool english) const;
    // Thirteen plain-text lines for support, without document contents, credentials,
    // user names or file paths.
    QString diagnostic(LocalModelKind kind, const SystemFacts& facts = SystemFacts::current()) const;

    bool operator==(const LocalModelHealth&) const = default;
};

template <>
struct RawValues<LocalModelHealth::Stage> {
    using S = LocalModelHealth::Stage;
    static constexpr std::array table{
        std::pair{S::ready, std::string_view("ready")},
        std::pair{S::files, std::string_view("files")},
        std::pair{S::runtime, std::string_view("runtime")},
        std::pair{S::load, std::string_view("load")},
        std::pair{S::memory, std::string_view("memory")},
        std::pair{S::inference, std::string_view("inference")},
        std::pair{S::interrupted, std::string_view("interrupted")},
    };
};

} // namespace cw
