#include "support/CrashRecorder.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <string>
#include <vector>

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace cw::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaxImages = 1024;
constexpr int kMaxFrames = 64;

struct Image {
    uintptr_t start = 0; // lowest loaded address
    uintptr_t end = 0;   // one past the highest
    uintptr_t base = 0;  // load bias: offsets are relative to it, as addr2line expects
};

// Everything the handler reads. Filled by install()/refreshImages() before it is published,
// never changed afterwards: a refresh publishes a new one.
struct Prepared {
    std::string folder;      // no trailing slash
    std::string filePrefix;  // "<folder>/<processName>-"
    std::string header;      // the record up to and including "pid":
    std::string imagesJson;  // the "usedImages" array
    Image images[kMaxImages];
    int imageCount = 0;
    // The loader's counts of loads and unloads when the list was read (glibc's dlpi_adds and
    // dlpi_subs): unchanged counts mean an unchanged list.
    unsigned long long adds = 0;
    unsigned long long subs = 0;
};

std::atomic<Prepared*> g_prepared{nullptr};
std::atomic<bool> g_handling{false};
alignas(16) char g_alternateStack[64 * 1024];

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(slash + 1) : std::string(path);
}

std::string executablePath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, size_t(n));
}

// The GNU build-id of one loaded image, in lower-case hex; empty when it has none.
std::string buildId(const dl_phdr_info* info)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        const unsigned char* end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const unsigned char* name = at + sizeof(ElfW(Nhdr));
            const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
            const unsigned char* next = desc + ((note->n_descsz + 3) & ~3u);
            if (next > end)
                break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                std::string out;
                for (unsigned k = 0; k < note->n_descsz; ++k) {
                    out += hex[desc[k] >> 4];
                    out += hex[desc[k] & 15];
                }
                return out;
            }
            at = next;
        }
    }
    return {};
}

struct ImageScan {
    Prepared* prepared;
    std::string json;
    std::string executableName;
};

int collectImage(dl_phdr_info* info, size_t, void* data)
{
    auto* scan = static_cast<ImageScan*>(data);
    Prepared& p = *scan->prepared;
    p.adds = info->dlpi_adds;
    p.subs = info->dlpi_subs;
    if (p.imageCount >= kMaxImages)
        return 1;
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        low = std::min<uintptr_t>(low, info->dlpi_addr + segment.p_vaddr);
        high = std::max<uintptr_t>(high, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
    if (high <= low)
        return 0;
    const std::string name = (info->dlpi_name && *info->dlpi_name) ? baseName(info->dlpi_name) : scan->executableName;
    p.images[p.imageCount++] = Image{low, high, uintptr_t(info->dlpi_addr)};
    if (scan->json.size() > 1)
        scan->json += ",";
    // Only the file's name: a full path can hold the user's name.
    scan->json += "{\"buildId\":" + jsonString(buildId(info)) + ",\"name\":" + jsonString(name) + "}";
    return 0;
}

void collectImages(Prepared& p)
{
    ImageScan scan{&p, "[", baseName(executablePath().c_str())};
    p.imageCount = 0;
    dl_iterate_phdr(collectImage, &scan);
    p.imagesJson = scan.json + "]";
}

// `value` in decimal, written into `text` (24 bytes), NUL-terminated; returns `text`.
const char* decimal(uint64_t value, char* text)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    int k = 0;
    while (n)
        text[k++] = digits[--n];
    text[k] = 0;
    return text;
}

// A fixed buffer in front of write(2): no allocation in the handler.
struct Writer {
    int fd = -1;
    char buffer[1024];
    size_t used = 0;
    bool failed = false;

    void flush()
    {
        size_t done = 0;
        while (done < used && !failed) {
            const ssize_t n = ::write(fd, buffer + done, used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                failed = true;
            else
                done += size_t(n);
        }
        used = 0;
    }
    void put(const char* text, size_t length)
    {
        while (length > 0) {
            if (used == sizeof buffer)
                flush();
            const size_t take = std::min(length, sizeof buffer - used);
            std::memcpy(buffer + used, text, take);
            used += take;
            text += take;
            length -= take;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void number(uint64_t value)
    {
        char text[24];
        put(decimal(value, text));
    }
};

// Writes into a caller's buffer; the result is always NUL-terminated.
void appendText(char* buffer, size_t size, size_t& used, const char* text)
{
    while (*text && used + 1 < size)
        buffer[used++] = *text++;
    buffer[used] = 0;
}

void appendNumber(char* buffer, size_t size, size_t& used, uint64_t value)
{
    char text[24];
    appendText(buffer, size, used, decimal(value, text));
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "SIGNAL";
    }
}

uintptr_t faultingAddress(void* context)
{
    if (!context)
        return 0;
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Makes `folder` (absolute) and the folders above it that are missing, 0700. Only
// async-signal-safe calls and no allocation: the handler makes the folder again when it was
// removed while the process ran. 0 when it is a folder now, else the errno of the failure.
int makeFolders(const char* folder)
{
    char path[4096];
    const size_t length = std::strlen(folder);
    if (length == 0 || folder[0] != '/' || length >= sizeof path)
        return ENAMETOOLONG;
    std::memcpy(path, folder, length + 1);
    for (size_t at = 1; at <= length; ++at) {
        if (at != length && path[at] != '/')
            continue;
        path[at] = 0;
        const int made = ::mkdir(path, 0700);
        const int error = errno;
        path[at] = at == length ? 0 : '/';
        if (made != 0 && error != EEXIST)
            return error;
    }
    struct stat info{};
    if (::stat(path, &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

void writeRecord(int signal, void* context)
{
    const Prepared& p = *g_prepared.load();
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // The handler's own frames come first; the crash starts at the interrupted address.
    int first = count > 1 ? 1 : 0;
    const uintptr_t pc = faultingAddress(context);
    for (int i = 0; i < count; ++i) {
        if (pc && uintptr_t(frames[i]) == pc) {
            first = i;
            break;
        }
    }

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const pid_t pid = getpid();

    char finalPath[4400];
    size_t used = 0;
    appendText(finalPath, sizeof finalPath, used, p.filePrefix.c_str());
    appendNumber(finalPath, sizeof finalPath, used, uint64_t(pid));
    appendText(finalPath, sizeof finalPath, used, "-");
    appendNumber(finalPath, sizeof finalPath, used, uint64_t(now.tv_sec));
    appendText(finalPath, sizeof finalPath, used, ".crash.json");
    char partialPath[4420];
    size_t partialUsed = 0;
    appendText(partialPath, sizeof partialPath, partialUsed, finalPath);
    appendText(partialPath, sizeof partialPath, partialUsed, ".partial");

    int fd = ::open(partialPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The folder was removed (a cleaner, the user) since the start: the crash still counts.
    if (fd < 0 && errno == ENOENT && makeFolders(p.folder.c_str()) == 0)
        fd = ::open(partialPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Writer out;
    out.fd = fd;
    out.put(p.header.data(), p.header.size());
    out.number(uint64_t(pid));
    out.put(",\"captureTime\":");
    out.number(uint64_t(now.tv_sec));
    out.put(",\"signal\":\"");
    out.put(signalName(signal));
    out.put("\",\"faultingThread\":0,\"threads\":[{\"triggered\":true,\"frames\":[");
    for (int i = first; i < count; ++i) {
        const uintptr_t address = uintptr_t(frames[i]);
        if (i > first)
            out.put(",");
        int image = -1;
        for (int k = 0; k < p.imageCount; ++k) {
            if (address >= p.images[k].start && address < p.images[k].end) {
                image = k;
                break;
            }
        }
        if (image < 0) {
            out.put("{}");
            continue;
        }
        out.put("{\"imageIndex\":");
        out.number(uint64_t(image));
        out.put(",\"imageOffset\":");
        out.number(uint64_t(address - p.images[image].base));
        out.put("}");
    }
    out.put("]}],\"usedImages\":");
    out.put(p.imagesJson.data(), p.imagesJson.size());
    out.put("}\n");
    out.flush();
    const bool complete = !out.failed;
    ::close(fd);
    if (complete)
        ::rename(partialPath, finalPath);
    else
        ::unlink(partialPath);
}

void handleFatalSignal(int signal, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    if (g_handling.exchange(true)) {
        // Another thread is already writing the record; it ends the process when done.
        for (;;) {
            timespec pause{1, 0};
            nanosleep(&pause, nullptr);
        }
    }
    if (g_prepared.load())
        writeRecord(signal, context);
    // Let the signal do what it would have done without us: it is blocked while the handler
    // runs, so it ends the process as soon as the handler returns.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    errno = savedErrno;
    raise(signal);
}

} // namespace

std::string defaultFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/Cuewright/DiagnosticReports";
}

Installation install(const std::string& folder, const Identity& identity)
{
    Installation status;
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed.empty() || trimmed[0] != '/') {
        status.folderProblem = "not an absolute path: \"" + trimmed + "\"";
        return status;
    }
    // A folder that cannot be made now may be made at the crash (a file in its place that
    // the user removes meanwhile): the handlers go in all the same, and the caller says why.
    if (const int error = makeFolders(trimmed.c_str()))
        status.folderProblem = trimmed + ": " + std::strerror(error);

    auto* p = new Prepared;
    p->folder = trimmed;
    p->filePrefix = trimmed + "/" + identity.processName + "-";
    p->header = "{\"procName\":" + jsonString(identity.processName) + ",\"procPath\":" + jsonString(executablePath())
        + ",\"version\":" + jsonString(identity.version) + ",\"build\":" + jsonString(identity.build)
        + ",\"pid\":";
    collectImages(*p);
    // A handler of another thread may still read an earlier one: it is never freed.
    g_prepared.store(p);

    // backtrace() loads its unwinder on first use, which must not happen inside the handler.
    void* warmUp[2];
    backtrace(warmUp, 2);

    // A stack overflow leaves no stack to run the handler on.
    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action{};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    status.installed = true;
    return status;
}

namespace {

int readCounts(dl_phdr_info* info, size_t, void* data)
{
    auto* counts = static_cast<unsigned long long*>(data);
    counts[0] = info->dlpi_adds;
    counts[1] = info->dlpi_subs;
    return 1;
}

} // namespace

bool refreshImages()
{
    Prepared* current = g_prepared.load();
    if (!current)
        return false;
    unsigned long long counts[2] = {0, 0};
    dl_iterate_phdr(readCounts, counts);
    if (counts[0] == current->adds && counts[1] == current->subs)
        return false;
    // A new list beside the published one, swapped in whole: a crash meanwhile reads either.
    // The old one is kept (never freed), as a handler may be reading it; a refresh only
    // happens when libraries were loaded or unloaded, a handful of times in a run.
    auto* fresh = new Prepared;
    fresh->folder = current->folder;
    fresh->filePrefix = current->filePrefix;
    fresh->header = current->header;
    collectImages(*fresh);
    g_prepared.store(fresh);
    return true;
}

} // namespace cw::crash
