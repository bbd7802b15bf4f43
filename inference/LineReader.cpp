/*
 * Splits the bytes read from a descriptor into lines using one growable buffer. m_start marks the
 * first unconsumed byte, and m_scanned counts the bytes after it that are already known to hold no
 * line feed. Each call to next returns a complete line if the buffer has one. Otherwise it
 * compacts the buffer, reads one more block and searches only the new bytes.
 */
#include "LineReader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cw::inference {

LineReader::LineReader(int fd, size_t maxLength)
    : m_fd(fd), m_maxLength(maxLength)
{
}

LineReader::Status LineReader::next(std::string& line)
{
    for (;;) {
        const char* begin = m_buffer.data() + m_start;
        const size_t available = m_buffer.size() - m_start;
        // The search resumes at m_scanned, so each byte is searched once. With 70000 bytes already
        // scanned and 65536 new ones, memchr looks at the new ones only.
        const void* feed = available > m_scanned
            ? std::memchr(begin + m_scanned, '\n', available - m_scanned) : nullptr;
        if (feed) {
            const auto length = static_cast<size_t>(static_cast<const char*>(feed) - begin);
            if (length > m_maxLength)
                return Status::TooLong;
            line.assign(begin, length);
            m_start += length + 1;
            m_scanned = 0;
            return Status::Line;
        }
        m_scanned = available;
        // With no line feed in sight, the partial line already exceeds the limit and more input
        // cannot shorten it, so the buffer never grows past the limit plus one block.
        if (available > m_maxLength)
            return Status::TooLong;
        if (m_ended) {
            if (available == 0)
                return Status::End;
            line.assign(begin, available);
            m_start = m_buffer.size();
            m_scanned = 0;
            return Status::Line;
        }

        // Drop consumed lines before growing the buffer, so it never holds more than one line.
        if (m_start > 0) {
            m_buffer.erase(0, m_start);
            m_start = 0;
        }
        const size_t used = m_buffer.size();
        m_buffer.resize(used + blockSize);
        ssize_t count = 0;
        do {
            count = ::read(m_fd, m_buffer.data() + used, blockSize);
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            m_buffer.resize(used);
            return Status::Failed;
        }
        m_buffer.resize(used + static_cast<size_t>(count));
        if (count == 0)
            m_ended = true;
    }
}

} // namespace cw::inference
