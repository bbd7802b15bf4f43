#pragma once

#include <string>

namespace cw::inference {

// Reads line-feed-terminated lines from a file descriptor without ever holding more than the
// line limit plus one read block: a line that outgrows the limit is reported as soon as that
// is known, before the rest of it arrives.
class LineReader {
public:
    enum class Status { Line, End, TooLong, Failed };

    LineReader(int fd, size_t maxLength);

    // On Line, line holds the bytes without the line feed. A last line without a line feed is
    // still a line; End means input ended before any byte of a new line.
    Status next(std::string& line);

    static constexpr size_t blockSize = 65536;

private:
    int m_fd;
    size_t m_maxLength;
    std::string m_buffer;
    size_t m_start = 0;
    size_t m_scanned = 0;
    bool m_ended = false;
};

} // namespace cw::inference
