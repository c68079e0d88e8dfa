#include "foundation/log_buffer.h"

#include <cstring>

namespace {

// The longest prefix of text[0..length) of at most limit bytes that ends on a
// character boundary (before a lead byte, never inside a UTF-8 sequence).
std::size_t CharacterPrefix(const char* text, std::size_t length, std::size_t limit) {
    if (length <= limit) return length;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

}  // namespace

bool LLogBuffer::MarkChanged() {
    bool wake = !m_changed;
    m_changed = true;
    return wake;
}

void LLogBuffer::DropLinesUntilFree(std::size_t needed) {
    // Every stored line ends with '\n': the first one ends the oldest line.
    std::size_t drop = 0;
    while (m_length - drop + needed > kCapacity - 1) {
        const void* end = std::memchr(m_text + drop, '\n', m_length - drop);
        drop = end ? static_cast<std::size_t>(static_cast<const char*>(end) - m_text) + 1 : m_length;
    }
    if (drop == 0) return;
    std::memmove(m_text, m_text + drop, m_length - drop);
    m_length -= drop;
    m_text[m_length] = 0;
}

bool LLogBuffer::Append(const char* first, const char* second, int level, const LLogColour& colour) {
    std::string line = first ? first : "";
    line += '\t';
    line += second ? second : "";
    // Room for the line end and the terminating NUL.
    std::size_t body = CharacterPrefix(line.data(), line.size(), kCapacity - 2);
    line.resize(body);
    line += '\n';

    std::lock_guard<std::mutex> lock(m_mutex);
    DropLinesUntilFree(line.size());
    std::memcpy(m_text + m_length, line.data(), line.size());
    m_length += line.size();
    m_text[m_length] = 0;
    m_level = level;
    m_colour = colour;
    return MarkChanged();
}

bool LLogBuffer::SetColour(const LLogColour& colour) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_colour = colour;
    return MarkChanged();
}

LLogBuffer::Contents LLogBuffer::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed = false;
    return {std::string(m_text, m_length), m_level, m_colour};
}

std::string LLogBuffer::Text() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::string(m_text, m_length);
}
