#pragma once

#include "support/RawEnum.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace cw {

class DefaultsStore;

// Progress through the floating window's first-use tips, kept as a small JSON document in
// the settings' defaults suite.
struct OverlayTourState {
    enum class Step { start = 0, answer = 1, visibility = 2, captureExclusion = 3 };
    enum class Disposition { pending, active, finished, dismissed };

    static inline const QString defaultsKey = QStringLiteral("cuewright.overlay-tour.v1");

    Step step = Step::start;
    Disposition disposition = Disposition::pending;

    bool operator==(const OverlayTourState&) const = default;

    // The stored tour when readable; otherwise the tips are due only on a new installation.
    static OverlayTourState load(const DefaultsStore& defaults, bool newInstall);
    void save(DefaultsStore& defaults) const;

    QJsonObject toJson() const;
    static std::optional<OverlayTourState> fromJson(const QJsonObject& object);
    static std::optional<OverlayTourState> decode(const QByteArray& bytes);

    void enterOverlay();
    // Only an active tour moves; after the last tip it is finished and keeps that step.
    void advance();
    void replay();
};

template <>
struct RawValues<OverlayTourState::Disposition> {
    using D = OverlayTourState::Disposition;
    static constexpr std::array table{
        std::pair{D::pending, std::string_view("pending")},
        std::pair{D::active, std::string_view("active")},
        std::pair{D::finished, std::string_view("finished")},
        std::pair{D::dismissed, std::string_view("dismissed")},
    };
};

} // namespace cw
