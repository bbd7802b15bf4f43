/*
 * Wraps an OpenSSL digest context for SHA-256 behind a private Context that frees it on
 * destruction. start initialises the context for SHA-256. The constructor, hexResult and reset
 * each call it, so after any of them the object takes fresh data.
 */
#include "core/Sha256.h"

#include <openssl/evp.h>

#include <new>

namespace cw {

struct Sha256::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

namespace {

void start(EVP_MD_CTX* context)
{
    // A null context from a failed allocation, or a failed initialisation, is reported as
    // bad_alloc.
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

} // namespace

Sha256::Sha256() : m_context(std::make_unique<Context>()) { start(m_context->context); }

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::addData(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_context->context, bytes.data(), size_t(bytes.size()));
}

QString Sha256::hexResult()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // After finalising, the context takes no more data until it is initialised again, hence the
    // restart on the next line.
    EVP_DigestFinal_ex(m_context->context, digest, &length);
    start(m_context->context);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

void Sha256::reset() { start(m_context->context); }

QString Sha256::hex(QByteArrayView bytes)
{
    Sha256 hash;
    hash.addData(bytes);
    return hash.hexResult();
}

} // namespace cw
