// LLogBuffer: the text behind the log view, the newest lines of the
// program's log in at most 4096 bytes, with the level of the newest line and
// the colour the view shows the text in.
//
// Any thread may append or set the colour; the view's main-thread side takes
// a copy to show. Everything is changed and read under one mutex. When a new
// line does not fit, whole lines go from the front until it does; a line
// longer than the whole buffer is cut on a UTF-8 character boundary and keeps
// its line end, so the newest line is always whole or, when too long, its
// beginning ends with "\n".
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The view's text colour: 16-bit components of which the view uses the high
// byte.
struct LLogColour {
    std::uint16_t red = 0xF000;
    std::uint16_t green = 0xF000;
    std::uint16_t blue = 0xF000;

    bool operator==(const LLogColour&) const = default;
};

class LLogBuffer {
public:
    // Bytes of text the buffer holds, its terminating NUL included.
    static constexpr std::size_t kCapacity = 4096;

    // What the view shows.
    struct Contents {
        std::string text;
        int level = 0;
        LLogColour colour;
    };

    // Appends "first\tsecond\n" (null counts as "") and notes the level and
    // colour. true when the reader has to be woken: the first change since its
    // last Take.
    bool Append(const char* first, const char* second, int level, const LLogColour& colour);
    // The same wake-up answer.
    bool SetColour(const LLogColour& colour);
    // A copy of text, level and colour; the next change wakes the reader again.
    Contents Take();
    // A copy of the text only (no effect on waking).
    std::string Text() const;

private:
    bool MarkChanged();
    void DropLinesUntilFree(std::size_t needed);

    mutable std::mutex m_mutex;
    char m_text[kCapacity] = {};
    std::size_t m_length = 0;  // offset of the terminating NUL
    int m_level = 0;
    LLogColour m_colour;
    bool m_changed = false;
};
