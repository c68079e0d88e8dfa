/*
 * Reads and writes the document's small RTF subset with two single-use classes. RtfParser walks
 * the bytes once and keeps a stack of group states, each copied from the enclosing group, so a
 * closing brace restores the formats in force before that group. Each control word either changes
 * the top state, feeds the font or colour table being read, or adds characters to the current
 * paragraph, which EndParagraph moves into the document. RtfEmitter writes the body first,
 * collecting the fonts and colours its runs use. It then puts the two tables in front of the body,
 * so the indices in the body match the tables.
 */
#include "ui/controls/text/rtf_document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace {

// ---- UTF-8 --------------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
    // Picks one to four bytes by range. For example, U+00E9 becomes 0xC3 0xA9: 0xC0|(0xE9>>6) and
    // 0x80|(0xE9&0x3F).
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of UTF-8 text at i (advanced); U+FFFD for a bad byte.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // Counts the continuation bytes from the lead's high bits: 110xxxxx gives 1, 1110xxxx gives 2,
    // 11110xxx gives 3. A stray continuation byte or any other lead gives -1.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    // A bad lead, or a lead whose continuation bytes would run past the end, advances by one byte
    // only, so the following byte is read afresh.
    if (extra <= 0 || i + extra >= text.size()) {
        ++i;
        return extra == 0 ? lead : 0xFFFD;
    }
    // Keeps the lead's payload bits: 0x1F for a two-byte sequence, 0x0F for three, 0x07 for four.
    char32_t c = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return c;
}

// Windows-1252 for 0x80..0x9F; the rest of the upper half is Latin-1.
char32_t FromCp1252(unsigned char b) {
    static constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // Only 0x80..0x9F index the table; every other byte is its own code point.
    return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
}

// ---- reader ---------------------------------------------------------------------------

enum class RtfDestination { kText, kSkip, kFontTable, kColorTable };

// One entry per open group. A new group starts as a copy of its parent, so the formats and the
// fallback count carry inward.
struct RtfGroupState {
    RtfDestination destination = RtfDestination::kText;
    LRtfCharFormat format;
    // The number of the font being defined inside the font table; -1 until a \f is read there.
    int fontNumber = -1;
    int alignment = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    int unicodeSkip = 1;
};

// Destinations whose text is not part of the document.
bool IsSkippedDestination(std::string_view word) {
    static constexpr std::array<std::string_view, 28> kSkipped = {"stylesheet",
                                                                  "info",
                                                                  "header",
                                                                  "headerl",
                                                                  "headerr",
                                                                  "headerf",
                                                                  "footer",
                                                                  "footerl",
                                                                  "footerr",
                                                                  "footerf",
                                                                  "footnote",
                                                                  "listtable",
                                                                  "listoverridetable",
                                                                  "rsidtbl",
                                                                  "generator",
                                                                  "xmlnstbl",
                                                                  "themedata",
                                                                  "fldinst",
                                                                  "pntext",
                                                                  "pntxta",
                                                                  "pntxtb",
                                                                  "latentstyles",
                                                                  "datastore",
                                                                  "colorschememapping",
                                                                  "filetbl",
                                                                  "revtbl",
                                                                  "pgdsctbl",
                                                                  "falt"};
    // Consulted only for the first control word of a group.
    return std::find(kSkipped.begin(), kSkipped.end(), word) != kSkipped.end();
}

// The characters that have a control word of their own; 0 for other words.
char32_t NamedCharacter(std::string_view word) {
    static constexpr std::pair<std::string_view, char32_t> kNamed[] = {
        {"emdash", 0x2014}, {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
        {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
    };
    for (const auto& [name, character] : kNamed)
        if (name == word) return character;
    return 0;
}

// Content that this reader cannot show faithfully.
const char* RefusedContent(std::string_view word) {
    // Any of these words fails the whole read. The check comes after the skipped-destination test
    // in ControlWord, so these words inside a skipped destination pass unnoticed.
    if (word == "trowd" || word == "row" || word == "cell" || word == "intbl" || word == "nestcell" ||
        word == "nesttableprops")
        return "a table";
    if (word == "pict") return "a picture";
    if (word == "object" || word == "shp") return "an embedded object";
    return nullptr;
}

class RtfParser {
public:
    RtfParser(std::string_view bytes, LRtfDocument& document)
        : m_bytes(bytes),
          m_document(document) {}

    LResult Run() {
        m_document.paragraphs.clear();
        if (m_bytes.size() > kLRtfMaximumSize) {
            return LFailF("The RTF text is larger than %llu bytes.", static_cast<unsigned long long>(kLRtfMaximumSize));
        }
        // std::strchr also matches the terminating NUL, so the extra test keeps a zero byte from
        // counting as whitespace.
        while (m_pos < m_bytes.size() && std::strchr(" \t\r\n", m_bytes[m_pos]) && m_bytes[m_pos])
            ++m_pos;
        // Only whitespace may come before the opening brace.
        if (m_bytes.substr(m_pos, 5) != "{\\rtf") return Fail("The text is not RTF: it does not begin with {\\rtf");
        const LResult result = Parse();
        // Paragraphs read before the failure are dropped, so a failed read always leaves the
        // document empty.
        if (result != kLDone) m_document.paragraphs.clear();
        return result;
    }

private:
    LResult Fail(const char* what) { return LFailF("%s (byte %llu).", what, static_cast<unsigned long long>(m_pos)); }

    LResult Parse() {
        while (m_pos < m_bytes.size()) {
            const char c = m_bytes[m_pos];
            if (c == '{') {
                ++m_pos;
                // The depth is checked before the push, so the stack never holds more than
                // kLRtfMaximumDepth states.
                if (m_stack.size() >= static_cast<std::size_t>(kLRtfMaximumDepth))
                    return Fail("The RTF groups are nested too deeply");
                m_stack.push_back(m_stack.empty() ? RtfGroupState{} : m_stack.back());
                m_skipCount = 0;
                m_groupStart = true;
                continue;
            }
            if (c == '}') {
                ++m_pos;
                if (m_stack.empty()) return Fail("The RTF text closes a group it never opened");
                m_groupStart = false;
                // Closing the outermost group ends the read with success, and any bytes after it
                // are ignored.
                if (m_stack.size() == 1) {
                    // The document's last paragraph ends with its group, in the formats then in force.
                    EndParagraph(true);
                    return kLDone;
                }
                EndGroup();
                continue;
            }
            if (m_stack.empty()) return Fail("The RTF text has content outside its group");
            // Only the first token after a '{' sees groupStart as true, which is how destinations
            // are recognised.
            const bool groupStart = m_groupStart;
            m_groupStart = false;
            if (c == '\\') {
                const LResult result = ControlWord(groupStart);
                if (result != kLDone) return result;
                continue;
            }
            ++m_pos;
            // Raw line breaks carry no meaning in RTF and do not count as fallback characters.
            if (c == '\r' || c == '\n') continue;
            if (m_skipCount > 0) {
                --m_skipCount;
                continue;
            }
            // Other raw control bytes are dropped; a raw tab is kept.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') continue;
            // Raw bytes are read as Windows-1252, the code page the writer declares.
            Character(FromCp1252(static_cast<unsigned char>(c)));
        }
        return Fail("The RTF text ends inside a group");
    }

    RtfGroupState& State() { return m_stack.back(); }

    void EndGroup() {
        // The state is copied before the pop because the font-table check below needs it.
        const RtfGroupState ended = m_stack.back();
        m_stack.pop_back();
        m_skipCount = 0;
        // A font entry whose group closes without a ';' still gets its name stored.
        if (ended.destination == RtfDestination::kFontTable && !m_fontName.empty()) FinishFontName(ended);
    }

    LResult ControlWord(bool groupStart) {
        ++m_pos;  // the backslash
        if (m_pos >= m_bytes.size()) return Fail("The RTF text ends inside a control word");
        const char c = m_bytes[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) return ControlSymbol(c, groupStart);
        const std::size_t start = m_pos;
        // A control word is at most 32 letters; any further letters start the next token.
        while (m_pos < m_bytes.size() && std::isalpha(static_cast<unsigned char>(m_bytes[m_pos])) && m_pos - start < 32)
            ++m_pos;
        const std::string_view word = m_bytes.substr(start, m_pos - start);
        bool hasParameter = false;
        long long parameter = 0;
        bool negative = false;
        if (m_pos < m_bytes.size() && m_bytes[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        // All digits are consumed, but only the first ten build the value. Ten digits cannot
        // overflow long long.
        for (int digits = 0; m_pos < m_bytes.size() && std::isdigit(static_cast<unsigned char>(m_bytes[m_pos]));
             ++digits, ++m_pos) {
            if (digits < 10) parameter = parameter * 10 + (m_bytes[m_pos] - '0');
            hasParameter = true;
        }
        if (negative) parameter = -parameter;
        // A single space after a control word is its delimiter and is not text.
        if (m_pos < m_bytes.size() && m_bytes[m_pos] == ' ') ++m_pos;
        // For example, "\fs-12 " gives word "fs" and value -12, and the space is consumed. Larger
        // values are clamped to the int range.
        const int value = static_cast<int>(std::clamp<long long>(parameter, -2147483647LL, 2147483647LL));
        // Braces are still counted in Parse, so a skipped destination ends at its own closing
        // brace.
        if (State().destination == RtfDestination::kSkip) return kLDone;
        if (m_skipCount > 0 && word != "u") {
            --m_skipCount;
            return kLDone;
        }
        if (const char* refused = RefusedContent(word)) {
            return LFailF("The RTF text holds %s, which this view cannot show (byte %llu).", refused,
                          static_cast<unsigned long long>(start - 1));
        }
        Word(word, hasParameter, value, groupStart);
        return kLDone;
    }

    LResult ControlSymbol(char c, bool groupStart) {
        ++m_pos;
        if (State().destination == RtfDestination::kSkip) return kLDone;
        if (c == '\'') {
            // The two hex digits must be present before the escape is decoded.
            if (m_pos + 2 > m_bytes.size()) return Fail("The RTF text ends inside a \\' escape");
            unsigned value = 0;
            if (std::sscanf(std::string(m_bytes.substr(m_pos, 2)).c_str(), "%2x", &value) != 1)
                return Fail("The RTF text has a bad \\' escape");
            m_pos += 2;
            // A \'hh escape counts as one fallback character, as any other control symbol does
            // below.
            if (m_skipCount > 0) {
                --m_skipCount;
                return kLDone;
            }
            Character(FromCp1252(static_cast<unsigned char>(value)));
            return kLDone;
        }
        if (m_skipCount > 0) {
            --m_skipCount;
            return kLDone;
        }
        switch (c) {
        case '*':
            // Marks an optional destination, which this reader skips.
            if (groupStart) State().destination = RtfDestination::kSkip;
            break;
        case '\\':
        case '{':
        case '}': Character(static_cast<unsigned char>(c)); break;
        case '~': Character(0xA0); break;
        case '_': Character(0x2011); break;
        case '\r':
        // A backslash before a raw line break ends the paragraph, as \par does.
        case '\n': EndParagraph(); break;
        default: break;  // \- optional hyphen, \| and others: nothing to show
        }
        return kLDone;
    }

    void Word(std::string_view word, bool hasParameter, int value, bool groupStart) {
        RtfGroupState& s = State();
        // Skipped destinations are tested first and win over every other meaning of the word.
        if (groupStart && IsSkippedDestination(word)) {
            s.destination = RtfDestination::kSkip;
            return;
        }
        // A destination starts only at the start of its group.
        if (groupStart && word == "fonttbl") {
            s.destination = RtfDestination::kFontTable;
            return;
        }
        if (groupStart && word == "colortbl") {
            s.destination = RtfDestination::kColorTable;
            // A new colour table replaces any earlier one.
            m_colors.clear();
            m_color = LRtfColor{};
            return;
        }
        // Inside the colour table only \red, \green and \blue matter, clamped to 0..255. The entry
        // is pushed when its ';' arrives in AddCharacter.
        if (s.destination == RtfDestination::kColorTable) {
            const auto component = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            if (word == "red") m_color.red = component, m_color.set = true;
            if (word == "green") m_color.green = component, m_color.set = true;
            if (word == "blue") m_color.blue = component, m_color.set = true;
            return;
        }
        // Inside the font table only \f matters: it starts a new entry. Words such as \fnil and
        // \fcharset are ignored.
        if (s.destination == RtfDestination::kFontTable) {
            if (word == "f") {
                s.fontNumber = value;
                m_fontName.clear();
            }
            return;
        }
        // A bare word such as \b turns a format on; \b0 turns it off.
        const bool on = !hasParameter || value != 0;
        if (word == "par" || word == "page" || word == "sect") {
            EndParagraph();
        } else if (word == "line") {
            Character(0x2028);
        } else if (word == "tab") {
            Character('\t');
        } else if (word == "u") {
            UnicodeCharacter(value);
        } else if (word == "uc") {
            // The fallback count is clamped to 0..16.
            s.unicodeSkip = std::clamp(value, 0, 16);
        } else if (word == "b") {
            s.format.bold = on;
        } else if (word == "i") {
            s.format.italic = on;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash" ||
                   word == "ulth" || word == "ulwave") {
            s.format.underline = on;
        } else if (word == "ulnone") {
            s.format.underline = false;
        } else if (word == "strike" || word == "striked") {
            s.format.strike = on;
        } else if (word == "fs") {
            // A bare \fs resets the size to 24 half points. Sizes are clamped to 2..3276.
            s.format.halfPoints = std::clamp(hasParameter ? value : 24, 2, 3276);
        } else if (word == "f") {
            // The family is looked up at once, so a font defined after its use is not found.
            s.format.family = FontFamily(value);
        } else if (word == "deff") {
            m_defaultFont = value;
        } else if (word == "cf") {
            // Indexes into the colour table read so far; see TableColor.
            s.format.color = TableColor(value);
        } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
            s.format.background = TableColor(value);
        } else if (word == "plain") {
            // Resets only the character format; paragraph properties stay.
            s.format = LRtfCharFormat{};
        } else if (word == "pard") {
            // Resets only the paragraph properties; the character format stays.
            s.alignment = s.firstIndent = s.spaceBefore = s.spaceAfter = 0;
        } else if (word == "ql") {
            s.alignment = 0;
        } else if (word == "qc") {
            s.alignment = 1;
        } else if (word == "qr") {
            s.alignment = 2;
        } else if (word == "qj") {
            s.alignment = 3;
        } else if (word == "fi") {
            s.firstIndent = value;
        } else if (word == "sb") {
            s.spaceBefore = value;
        } else if (word == "sa") {
            s.spaceAfter = value;
        } else if (const char32_t named = NamedCharacter(word)) {
            Character(named);
        }
    }

    void UnicodeCharacter(int value) {
        char32_t c = static_cast<char16_t>(value);  // negative values name the upper half
        // The fallback count is set before the surrogate checks, so a high surrogate's fallback is
        // skipped too.
        m_skipCount = State().unicodeSkip;
        if (c >= 0xD800 && c < 0xDC00) {
            m_highSurrogate = c;
            return;
        }
        if (c >= 0xDC00 && c < 0xE000) {
            if (m_highSurrogate)
                c = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (c - 0xDC00);
            else
                c = 0xFFFD;
        }
        m_highSurrogate = 0;
        AddCharacter(c);
    }

    void Character(char32_t c) {
        // Any other character clears a waiting high surrogate, so an unpaired high surrogate is
        // dropped without output.
        m_highSurrogate = 0;
        AddCharacter(c);
    }

    void AddCharacter(char32_t c) {
        // The tab is the only control character kept.
        if (c < 0x20 && c != '\t') return;  // control characters have no place in the text
        RtfGroupState& s = State();
        // Font-table text builds the pending font name, and ';' closes the entry.
        if (s.destination == RtfDestination::kFontTable) {
            if (c == ';')
                FinishFontName(s);
            else
                AppendUtf8(m_fontName, c);
            return;
        }
        if (s.destination == RtfDestination::kColorTable) {
            // Each ';' closes one colour entry, set or not. The usual leading ';' therefore fills
            // index 0 with an unset colour.
            if (c == ';') {
                m_colors.push_back(m_color);
                m_color = LRtfColor{};
            }
            return;
        }
        // Text in skipped destinations is discarded here.
        if (s.destination != RtfDestination::kText) return;
        LRtfParagraph& paragraph = m_current;
        // A character joins the last run while the format is unchanged; any format change starts a
        // new run.
        if (paragraph.runs.empty() || !(paragraph.runs.back().format == s.format))
            paragraph.runs.push_back(LRtfRun{{}, s.format});
        AppendUtf8(paragraph.runs.back().text, c);
    }

    void FinishFontName(const RtfGroupState& s) {
        std::string name = m_fontName;
        // Only trailing spaces are trimmed.
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        // A name read before any \f is discarded, and a repeated font number overwrites the
        // earlier name.
        if (s.fontNumber >= 0) m_fonts[s.fontNumber] = name;
        m_fontName.clear();
    }

    std::string FontFamily(int number) const {
        // The default font maps to the empty family, which the writer turns back into \f0. The
        // default is 0 unless \deff says otherwise.
        if (number == m_defaultFont) return {};
        const auto found = m_fonts.find(number);
        return found == m_fonts.end() ? std::string() : found->second;
    }

    LRtfColor TableColor(int index) const {
        // Index 0 and out-of-range indices give an unset colour, meaning the default.
        if (index <= 0 || static_cast<std::size_t>(index) >= m_colors.size()) return {};
        return m_colors[index];
    }

    // At the end of the document the paragraph ends whatever the group is.
    void EndParagraph(bool last = false) {
        const RtfGroupState& s = State();
        // A \par inside a non-text destination is ignored. The closing brace of the document ends
        // the paragraph in any case.
        if (s.destination != RtfDestination::kText && !last) return;
        // The paragraph takes the properties in force when it ends, so "\pard\qc Title\par"
        // centres that paragraph.
        m_current.alignment = s.alignment;
        m_current.firstIndentTwips = s.firstIndent;
        m_current.spaceBeforeTwips = s.spaceBefore;
        m_current.spaceAfterTwips = s.spaceAfter;
        m_document.paragraphs.push_back(std::move(m_current));
        // Move-from state is not relied on: the next paragraph starts fresh.
        m_current = LRtfParagraph{};
    }

    std::string_view m_bytes;
    LRtfDocument& m_document;
    std::size_t m_pos = 0;
    std::vector<RtfGroupState> m_stack;
    bool m_groupStart = false;
    int m_skipCount = 0;
    // A high surrogate waiting for its low half; 0 when none is waiting.
    char32_t m_highSurrogate = 0;
    std::map<int, std::string> m_fonts;
    std::string m_fontName;
    int m_defaultFont = 0;
    std::vector<LRtfColor> m_colors;
    LRtfColor m_color;
    LRtfParagraph m_current;
};

// ---- writer ------------------------------------------------------------------------------

class RtfEmitter {
public:
    explicit RtfEmitter(const LRtfDocument& document)
        : m_document(document) {}

    // The body is built first because FontIndex and ColorIndex fill the tables while the runs are
    // written.
    std::string Run() {
        // Index 0 of each table is reserved, so the body never refers to it for a named font or a
        // set colour.
        m_fonts.push_back({});   // \f0: the default font
        m_colors.push_back({});  // index 0: the default colour
        std::string body;
        for (std::size_t p = 0; p < m_document.paragraphs.size(); ++p) {
            // \par goes between paragraphs, not after the last one. When read back, the final
            // closing brace ends the last paragraph, so the paragraph count survives the round
            // trip.
            if (p > 0) body += "\\par\n";
            Paragraph(m_document.paragraphs[p], body);
        }
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (std::size_t f = 0; f < m_fonts.size(); ++f) {
            out += "{\\f" + std::to_string(f) + "\\fnil\\fcharset0 ";
            // Font 0 is always written with the name Helvetica; the other entries are the families
            // gathered from the runs.
            out += Escaped(f == 0 ? std::string("Helvetica") : m_fonts[f]);
            out += ";}";
        }
        // The bare ';' is colour 0, the default, which \cf and \cb never name here.
        out += "}\n{\\colortbl;";
        for (std::size_t c = 1; c < m_colors.size(); ++c) {
            out += "\\red" + std::to_string(m_colors[c].red) + "\\green" + std::to_string(m_colors[c].green) +
                   "\\blue" + std::to_string(m_colors[c].blue) + ";";
        }
        out += "}\n" + body + "}\n";
        return out;
    }

private:
    void Paragraph(const LRtfParagraph& paragraph, std::string& out) {
        out += "\\pard";
        static constexpr const char* kAlign[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
        // Out-of-range alignments are clamped to left or justified.
        out += kAlign[std::clamp(paragraph.alignment, 0, 3)];
        // Zero values are left out, and the reader's \pard already makes them zero.
        if (paragraph.firstIndentTwips) out += "\\fi" + std::to_string(paragraph.firstIndentTwips);
        if (paragraph.spaceBeforeTwips) out += "\\sb" + std::to_string(paragraph.spaceBeforeTwips);
        if (paragraph.spaceAfterTwips) out += "\\sa" + std::to_string(paragraph.spaceAfterTwips);
        out += ' ';
        for (const LRtfRun& run : paragraph.runs) {
            // Empty runs produce nothing.
            if (run.text.empty()) continue;
            const LRtfCharFormat& f = run.format;
            // Each run is a group that starts with \plain, so no format leaks into the next run.
            // The size is always written.
            out += "{\\plain\\f" + std::to_string(FontIndex(f.family)) + "\\fs" + std::to_string(f.halfPoints);
            if (f.bold) out += "\\b";
            if (f.italic) out += "\\i";
            if (f.underline) out += "\\ul";
            if (f.strike) out += "\\strike";
            // The colour indices are allocated on first use.
            if (f.color.set) out += "\\cf" + std::to_string(ColorIndex(f.color));
            if (f.background.set) out += "\\cb" + std::to_string(ColorIndex(f.background));
            out += ' ';
            out += Escaped(run.text);
            out += '}';
        }
    }

    static std::string Escaped(std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            const char32_t c = NextUtf8(text, i);
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\t') {
                out += "\\tab ";
            } else if (c == 0x2028 || c == '\n' || c == '\r') {
                out += "\\line ";
            } else if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                continue;  // other control characters have no RTF form
            } else if (c < 0x10000) {
                out += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
            } else {
                const char32_t v = c - 0x10000;
                out += "\\u" + std::to_string(static_cast<std::int16_t>(0xD800 + (v >> 10))) + "?";
                out += "\\u" + std::to_string(static_cast<std::int16_t>(0xDC00 + (v & 0x3FF))) + "?";
            }
        }
        return out;
    }

    // The empty family is font 0; any other family gets the next index on first use. For example,
    // families "Times" and "Courier" become \f1 and \f2.
    std::size_t FontIndex(const std::string& family) {
        if (family.empty()) return 0;
        const auto found = std::find(m_fonts.begin() + 1, m_fonts.end(), family);
        if (found != m_fonts.end()) return static_cast<std::size_t>(found - m_fonts.begin());
        m_fonts.push_back(family);
        return m_fonts.size() - 1;
    }

    std::size_t ColorIndex(const LRtfColor& color) {
        // The search starts past the reserved index 0, and equal colours share one entry. The
        // method is only called for set colours.
        const auto found = std::find(m_colors.begin() + 1, m_colors.end(), color);
        if (found != m_colors.end()) return static_cast<std::size_t>(found - m_colors.begin());
        m_colors.push_back(color);
        return m_colors.size() - 1;
    }

    const LRtfDocument& m_document;
    std::vector<std::string> m_fonts;
    std::vector<LRtfColor> m_colors;
};

}  // namespace

// A fresh parser is used for each call; it reads the bytes and fills document directly.
LResult LRtfRead(std::string_view bytes, LRtfDocument& document) {
    return RtfParser(bytes, document).Run();
}

std::string LRtfWrite(const LRtfDocument& document) {
    return RtfEmitter(document).Run();
}
