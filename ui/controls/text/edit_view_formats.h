// Character and paragraph formats of a rich-text edit view: bold, italic,
// underline, strike-out, size, family, text and background colour of
// characters; first-line indent, space before, space after and alignment of
// paragraphs. Also the mapping between the view's text and the small RTF
// model (rtf_document.h).
//
// Every setter takes a range of characters (LEditRange below); an empty range
// changes the typing format (what is typed next) and leaves the text alone.
// A change of stored text is one step of the view's own undo stack, and its
// undo restores exactly the formats there were (each run as it was, mixed
// families and sizes included). Bold and italic change only that trait of
// each run, so runs keep their families and sizes. "No colour" removes the
// colour, so the text is drawn in the palette's text colour. Paragraph
// setters give every paragraph the range touches the first paragraph's
// format with the new value. Sizes and spacings are points.
//
// Getters answer for a range, so a format bar can show the selection's
// state: bold, italic, underline, strike-out are true only when the whole
// range has them; size and colours are those at the range start; the family
// only when the whole range has one. Main thread only.
#pragma once

#include <QColor>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

class QTextCursor;
class QTextDocument;
class QTextEdit;
struct LRtfDocument;

// A range of the text in characters (UTF-16 units).
struct LEditRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const LEditRange&) const = default;
};

class LEditViewFormats {
public:
    explicit LEditViewFormats(QTextEdit& view)
        : m_view(view) {}

    void setBold(bool on, LEditRange range);
    bool getBoldForRange(LEditRange range) const;
    void setItalic(bool on, LEditRange range);
    bool getItalicForRange(LEditRange range) const;
    void setUnderline(bool on, LEditRange range);
    bool getUnderlineForRange(LEditRange range) const;
    void setStrikeOut(bool on, LEditRange range);
    bool getStrikeOutForRange(LEditRange range) const;
    void setFontSize(double points, LEditRange range);
    double getFontSizeForRange(LEditRange range) const;
    void setFont(const char* family, LEditRange range);
    // true with the family (cut to whole characters within 259 bytes) when
    // the range has one family; false with "" otherwise.
    bool getFontForRange(LEditRange range, char* family260) const;
    void setFontColor(std::optional<QColor> color, LEditRange range);
    std::optional<QColor> getFontColorForRange(LEditRange range) const;
    void setBackColor(std::optional<QColor> color, LEditRange range);
    std::optional<QColor> getBackColorForRange(LEditRange range) const;

    void setFirstLineHeadIndent(float points, LEditRange range);
    float getFirstLineHeadIndent(LEditRange range) const;
    void setParagraphSpaceBefore(float points, LEditRange range);
    float getParagraphSpaceBefore(LEditRange range) const;
    void setParagraphSpaceAfter(float points, LEditRange range);
    float getParagraphSpaceAfter(LEditRange range) const;
    // 0 left, 1 centre, 2 right (other alignments read as 0).
    void setAlignmentX(int alignment, LEditRange range);
    int getAlignmentX(LEditRange range) const;

private:
    QTextEdit& m_view;
};

// A cursor selecting the range, cut to the text.
QTextCursor LEditCursorOver(QTextDocument* document, LEditRange range);

// The view's whole text as RTF paragraphs.
void LEditTextToRtf(const QTextEdit& view, LRtfDocument& document);
// Inserts the document's paragraphs at the cursor (one undo step with the
// cursor's open edit block, if any).
void LEditInsertRtf(QTextCursor& cursor, const LRtfDocument& document);
