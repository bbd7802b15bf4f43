// The signing and packing steps of scripts/release, for the person releasing. Standard C++
// with libsodium and libzip only.
//   cuewright-release-tool keygen KEYFILE          new key (base64 seed, mode 0600); prints the public key
//   cuewright-release-tool public KEYFILE          prints the public key (base64) for CUEWRIGHT_UPDATE_PUBLIC_KEYS
//   cuewright-release-tool sign-feed KEYFILE FILE  prints the detached Ed25519 signature (base64); only
//                                                  of UTF-8 text without control characters
//   cuewright-release-tool sign-archive KEYFILE FILE  prints the Ed25519ph signature (base64)
//   cuewright-release-tool pack FOLDER ZIP         the folder's files and folders, with their modes
//   cuewright-release-tool version FOLDER          the version the folder's program reports
// The key file never leaves the releasing machine; only the public key goes into builds.
#include <sodium.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fail(const std::string& message)
{
    std::cerr << "cuewright-release-tool: " << message << "\n";
    return 1;
}

std::string base64(const unsigned char* bytes, size_t size)
{
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Opens a regular file for reading; a folder or a device would read as nothing, or never
// end, and a signature of that is no release. -1 with `problem` set otherwise.
int openRegularFile(const std::string& path, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = path + ": not a file";
        ::close(fd);
        return -1;
    }
    return fd;
}

// Calls `consume` with each block of a regular file; false with `problem` set when it
// cannot be read to its end.
template <typename Consume>
bool readBlocks(const std::string& path, std::string& problem, Consume consume)
{
    const int fd = openRegularFile(path, problem);
    if (fd < 0)
        return false;
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        consume(block.data(), size_t(got));
    }
    ::close(fd);
    return true;
}

bool readFile(const std::string& path, std::string& into, std::string& problem)
{
    into.clear();
    return readBlocks(path, problem, [&into](const char* bytes, size_t size) { into.append(bytes, size); });
}

// Where `text` stops being what a JSON reader accepts byte for byte: UTF-8 in its shortest
// form, no surrogates, nothing above U+10FFFF, and no control character but the white space
// between tokens. The position of the first fault, or npos.
size_t firstFaultInText(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t at = 0;
    while (at < size) {
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
                return at;
            ++at;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0; // shorter forms exist
            if (lead == 0xed)
                high = 0x9f; // surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            if (lead == 0xf4)
                high = 0x8f; // above U+10FFFF
        } else {
            return at;
        }
        if (at + length > size || bytes[at + 1] < low || bytes[at + 1] > high)
            return at;
        for (size_t k = 2; k < length; ++k) {
            if (bytes[at + k] < 0x80 || bytes[at + k] > 0xbf)
                return at;
        }
        at += length;
    }
    return std::string::npos;
}

struct Key {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

bool loadKey(const std::string& path, Key& key)
{
    std::string text;
    std::string problem;
    if (!readFile(path, text, problem))
        return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    unsigned char seed[crypto_sign_SEEDBYTES];
    size_t length = 0;
    if (sodium_base642bin(seed, sizeof seed, text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length != sizeof seed)
        return false;
    crypto_sign_seed_keypair(key.publicKey, key.secretKey, seed);
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(text.data(), text.size());
    return true;
}

int keygen(const std::string& path)
{
    unsigned char seed[crypto_sign_SEEDBYTES];
    randombytes_buf(seed, sizeof seed);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(path + ": " + std::strerror(errno) + " (an existing key is never replaced)");
    const std::string text = base64(seed, sizeof seed) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written)
        return fail(path + ": cannot be written");
    Key key;
    crypto_sign_seed_keypair(key.publicKey, key.secretKey, seed);
    sodium_memzero(seed, sizeof seed);
    std::cout << base64(key.publicKey, sizeof key.publicKey) << "\n";
    return 0;
}

int signFeed(const Key& key, const std::string& path)
{
    std::string bytes;
    std::string problem;
    if (!readFile(path, bytes, problem))
        return fail(problem);
    // The program refuses a feed it cannot read as JSON text: signing one would publish a
    // release nobody can install.
    if (const size_t fault = firstFaultInText(bytes); fault != std::string::npos)
        return fail(path + ": byte " + std::to_string(fault)
                    + " is not UTF-8 text or is a control character (the release notes?); nothing signed");
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         key.secretKey);
    std::cout << base64(signature, sizeof signature) << "\n";
    return 0;
}

int signArchive(const Key& key, const std::string& path)
{
    crypto_sign_state state;
    crypto_sign_init(&state);
    std::string problem;
    if (!readBlocks(path, problem, [&state](const char* bytes, size_t size) {
            crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes), size);
        }))
        return fail(problem);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_final_create(&state, signature, nullptr, key.secretKey);
    std::cout << base64(signature, sizeof signature) << "\n";
    return 0;
}

// Adds `folder/relative` (a folder when `relative` is empty) and everything under it. Links
// are followed: the engine refuses links in an archive, so a linked file goes in as a copy.
bool addTree(zip_t* archive, const std::string& folder, const std::string& relative, std::string& problem)
{
    const std::string path = relative.empty() ? folder : folder + "/" + relative;
    DIR* directory = ::opendir(path.c_str());
    if (!directory) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    for (const std::string& name : names) {
        const std::string inside = relative.empty() ? name : relative + "/" + name;
        const std::string full = folder + "/" + inside;
        struct stat info {};
        if (::stat(full.c_str(), &info) != 0) {
            problem = full + ": " + std::strerror(errno);
            return false;
        }
        zip_int64_t index = -1;
        if (S_ISDIR(info.st_mode)) {
            index = zip_dir_add(archive, inside.c_str(), ZIP_FL_ENC_UTF_8);
        } else if (S_ISREG(info.st_mode)) {
            zip_source_t* source = zip_source_file(archive, full.c_str(), 0, -1);
            if (source)
                index = zip_file_add(archive, inside.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0 && source)
                zip_source_free(source);
            if (index >= 0)
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
        } else {
            problem = full + ": neither a file nor a folder";
            return false;
        }
        if (index < 0) {
            problem = full + ": " + zip_strerror(archive);
            return false;
        }
        const zip_uint32_t mode = (S_ISDIR(info.st_mode) ? S_IFDIR : S_IFREG) | (info.st_mode & 0777);
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
        if (S_ISDIR(info.st_mode) && !addTree(archive, folder, inside, problem))
            return false;
    }
    return true;
}

int pack(const std::string& folder, const std::string& output)
{
    int error = 0;
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive)
        return fail(output + ": cannot be created (it must not exist yet)");
    std::string problem;
    if (!addTree(archive, folder, {}, problem)) {
        zip_discard(archive);
        return fail(problem);
    }
    if (zip_close(archive) != 0) {
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        return fail(output + ": " + reason);
    }
    return 0;
}

// The program says its version through its version library (bin/libcw_version.so), loaded
// here because nothing else in the folder says it.
int version(const std::string& folder)
{
    const std::string path = folder + "/bin/libcw_version.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return fail(path + ": cannot be loaded");
    using Text = const char* (*)();
    const auto text = reinterpret_cast<Text>(dlsym(library, "cuewright_version"));
    if (!text)
        return fail(path + ": says no version");
    std::cout << text() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return fail("libsodium did not start");
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 2 && words[0] == "keygen")
        return keygen(words[1]);
    if (words.size() == 3 && words[0] == "pack")
        return pack(words[1], words[2]);
    if (words.size() == 2 && words[0] == "version")
        return version(words[1]);
    if ((words.size() == 2 && words[0] == "public")
        || (words.size() == 3 && (words[0] == "sign-feed" || words[0] == "sign-archive"))) {
        Key key;
        if (!loadKey(words[1], key))
            return fail(words[1] + ": not a key file made by `keygen`");
        if (words[0] == "public") {
            std::cout << base64(key.publicKey, sizeof key.publicKey) << "\n";
            return 0;
        }
        const int status = words[0] == "sign-feed" ? signFeed(key, words[2]) : signArchive(key, words[2]);
        sodium_memzero(key.secretKey, sizeof key.secretKey);
        return status;
    }
    std::cerr << "usage: cuewright-release-tool keygen KEYFILE | public KEYFILE | sign-feed KEYFILE FILE\n"
                 "       | sign-archive KEYFILE FILE | pack FOLDER ZIP | version FOLDER\n";
    return 2;
}
