#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace cw {

// Incremental SHA-256 through libcrypto, which uses the processor's SHA instructions where
// it has them (several times the speed of a portable implementation on large model files).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(QByteArrayView bytes);
    // Lowercase hexadecimal digest of everything added; the hash starts again afterwards.
    QString hexResult();
    // Starts again from nothing.
    void reset();

    static QString hex(QByteArrayView bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace cw
