/*
 * Character and paragraph formats of a QTextEdit, and conversion between its document and an
 * LRtfDocument. Every range is first clamped to the text as a TextSpan. An empty span goes to the
 * view's typing format; a non-empty one goes to the stored runs, which ForEachRun finds by walking
 * blocks and their fragments. Most character setters merge a format holding one property under one
 * edit block. Colours instead rebuild each run's format (ChangeEachRun) so that a colour can also
 * be cleared. Paragraph setters copy the first touched block's format, change it, and set it on
 * every touched block.
 */
#include "ui/controls/text/edit_view_formats.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/controls/text/rtf_document.h"
#include "ui/controls/text/value_formatter.h"

namespace {

// RTF measures in twips. A 12-point indent is written as 240 twips, and 240 twips are read back as
// 12.0 points.
constexpr double kTwipsPerPoint = 20.0;

// Half-open span [start, end) of document positions; after Clamped, start <= end always holds.
struct TextSpan {
    int start = 0;
    int end = 0;
};

// characterCount() counts the final paragraph separator, so length is the last usable position.
// With "abc" (count 4, length 3), range (2, 10) gives span (2, 3). Range (-5, 3) has end -2, which
// is clamped up to start 0, so the span is empty. A negative length counts as 0.
TextSpan Clamped(const QTextDocument* document, LEditRange range) {
    const std::int64_t length = document->characterCount() - 1;
    const auto start = std::clamp<std::int64_t>(range.location, 0, length);
    const auto end = std::clamp<std::int64_t>(range.location + std::max<std::int64_t>(range.length, 0), start, length);
    return {static_cast<int>(start), static_cast<int>(end)};
}

// The anchor sits at start and the position at end, so the cursor selects the span.
QTextCursor CursorOver(QTextDocument* document, TextSpan span) {
    QTextCursor cursor(document);
    cursor.setPosition(span.start);
    cursor.setPosition(span.end, QTextCursor::KeepAnchor);
    return cursor;
}

// Calls visit(format, start, end) for each run of one format within the span.
template <class Visit> void ForEachRun(const QTextDocument* document, TextSpan span, Visit visit) {
    // The walk starts at the block holding span.start and stops at the first block that begins at
    // or after span.end. Each fragment is cut to the span: a fragment at 0 of length 5 with span
    // (3, 8) visits (3, 5). Fragments outside the span give start >= end and are skipped.
    for (QTextBlock block = document->findBlock(span.start); block.isValid() && block.position() < span.end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(fragment.position(), span.start);
            const int end = std::min(fragment.position() + fragment.length(), span.end);
            if (start < end) visit(fragment.charFormat(), start, end);
        }
    }
}

// true when the span has runs and every run passes the test.
template <class Test> bool EveryRun(const QTextDocument* document, TextSpan span, Test test) {
    // A span with no runs yields false, because any stays false.
    bool any = false;
    bool all = true;
    ForEachRun(document, span, [&](const QTextCharFormat& format, int, int) {
        any = true;
        all = all && test(format);
    });
    return any && all;
}

// The format of the character at position (that of the typing position at the end).
QTextCharFormat FormatAt(QTextDocument* document, int position) {
    QTextCursor cursor(document);
    cursor.setPosition(std::min(position + 1, document->characterCount() - 1));
    return cursor.charFormat();
}

// Any weight at or above QFont::Bold counts as bold, heavier weights included.
bool IsBold(const QTextCharFormat& format) {
    return format.fontWeight() >= QFont::Bold;
}

// A run without a size of its own (point size 0) falls back to the document's default font size.
double PointSize(const QTextCharFormat& format, const QTextDocument* document) {
    const double size = format.fontPointSize();
    return size > 0 ? size : document->defaultFont().pointSizeF();
}

// The run's own family; "" when it uses the view's font.
QString OwnFamily(const QTextCharFormat& format) {
    const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty()) return families.front();
    return format.property(QTextFormat::FontFamily).toString();
}

// A run without its own family reports the document's default family, so it compares equal to a
// run that names that family.
QString Family(const QTextCharFormat& format, const QTextDocument* document) {
    const QString own = OwnFamily(format);
    return own.isEmpty() ? document->defaultFont().family() : own;
}

// The flag of the typing format for an empty range, else of every run.
template <class Test> bool RangeHas(const QTextEdit& view, LEditRange range, Test test) {
    const TextSpan span = Clamped(view.document(), range);
    if (span.start == span.end) return test(view.currentCharFormat());
    return EveryRun(view.document(), span, test);
}

// Without the property there is no colour (nullopt); this is how a cleared colour reads back.
std::optional<QColor> BrushColor(const QTextCharFormat& format, QTextFormat::Property property) {
    if (!format.hasProperty(property)) return std::nullopt;
    return format.brushProperty(property).color();
}

// Applies change to a copy of every run's format, each run set on its own,
// all as one undo step: for changes that remove a property, which merging
// cannot do.
template <class Change> void ChangeEachRun(QTextDocument* document, TextSpan span, Change change) {
    struct RunPiece {
        TextSpan span;
        QTextCharFormat format;
    };
    std::vector<RunPiece> pieces;
    ForEachRun(document, span, [&](const QTextCharFormat& format, int start, int end) {
        QTextCharFormat changed = format;
        change(changed);
        pieces.push_back({{start, end}, changed});
    });
    QTextCursor batch(document);
    batch.beginEditBlock();
    for (const RunPiece& piece : pieces)
        CursorOver(document, piece.span).setCharFormat(piece.format);
    batch.endEditBlock();
}

// Sets the one character property over the stored range (one undo step),
// or in the typing format for an empty range.
void MergeCharFormat(QTextEdit& view, LEditRange range, const QTextCharFormat& format) {
    const TextSpan span = Clamped(view.document(), range);
    if (span.start == span.end) {
        view.mergeCurrentCharFormat(format);
        return;
    }
    QTextCursor cursor = CursorOver(view.document(), span);
    cursor.beginEditBlock();
    cursor.mergeCharFormat(format);
    cursor.endEditBlock();
}

// A null colour clears the brush property, so the text falls back to the palette. The change
// function serves both paths.
void SetColour(QTextEdit& view, LEditRange range, std::optional<QColor> color, QTextFormat::Property property) {
    const TextSpan span = Clamped(view.document(), range);
    const auto change = [&](QTextCharFormat& format) {
        if (color)
            format.setProperty(property, QBrush(*color));
        else
            format.clearProperty(property);
    };
    if (span.start == span.end) {
        // The typing format is read, changed and set back whole, because a merge could not remove
        // the property.
        QTextCharFormat typing = view.currentCharFormat();
        change(typing);
        view.setCurrentCharFormat(typing);
        return;
    }
    ChangeEachRun(view.document(), span, change);
}

// The colour of the typing format for an empty range, else at its start.
std::optional<QColor> ColourForRange(const QTextEdit& view, LEditRange range, QTextFormat::Property property) {
    const TextSpan span = Clamped(view.document(), range);
    const QTextCharFormat format =
        span.start == span.end ? view.currentCharFormat() : FormatAt(view.document(), span.start);
    return BrushColor(format, property);
}

// ---- paragraphs -----------------------------------------------------------------------

struct TouchedBlocks {
    QTextBlock first;
    QTextBlock last;
};

// The paragraphs the range touches; false for an empty text.
bool TouchedParagraphs(const QTextDocument* document, LEditRange range, TouchedBlocks& out) {
    if (document->isEmpty()) return false;
    const TextSpan span = Clamped(document, range);
    out.first = document->findBlock(span.start);
    out.last = document->findBlock(std::max(span.start, span.end - 1));
    return out.first.isValid() && out.last.isValid();
}

// Every touched paragraph gets the first one's format with the change, as
// one undo step.
template <class Change> void ChangeParagraphs(QTextEdit& view, LEditRange range, Change change) {
    TouchedBlocks touched;
    if (!TouchedParagraphs(view.document(), range, touched)) return;
    QTextBlockFormat format = touched.first.blockFormat();
    change(format);
    QTextCursor cursor(view.document());
    cursor.setPosition(touched.first.position());
    cursor.setPosition(touched.last.position() + touched.last.length() - 1, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.setBlockFormat(format);
    cursor.endEditBlock();
}

// For an empty text, found is false and a default block format is returned.
QTextBlockFormat FirstParagraphFormat(const QTextEdit& view, LEditRange range, bool& found) {
    TouchedBlocks touched;
    found = TouchedParagraphs(view.document(), range, touched);
    return found ? touched.first.blockFormat() : QTextBlockFormat();
}

// Only the horizontal bits are examined: centre wins over right, and right over justify. Left,
// leading and any other alignment read as 0.
int AlignmentCode(Qt::Alignment alignment) {
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter) return 1;
    if (horizontal & Qt::AlignRight) return 2;
    if (horizontal & Qt::AlignJustify) return 3;
    return 0;
}

// Any code outside 1..3 becomes left alignment.
Qt::Alignment AlignmentOfCode(int code) {
    switch (code) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    case 3: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

// A block with no alignment of its own takes the document's default text option.
Qt::Alignment BlockAlignment(const QTextBlockFormat& format, const QTextDocument* document) {
    return format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment()
                                                           : document->defaultTextOption().alignment();
}

}  // namespace

// ---- characters -------------------------------------------------------------------------

void LEditViewFormats::setBold(bool on, LEditRange range) {
    // Turning bold off sets Normal weight, so a run with any other weight is reset to Normal as
    // well.
    QTextCharFormat format;
    format.setFontWeight(on ? QFont::Bold : QFont::Normal);
    MergeCharFormat(m_view, range, format);
}

bool LEditViewFormats::getBoldForRange(LEditRange range) const {
    return RangeHas(m_view, range, IsBold);
}

void LEditViewFormats::setItalic(bool on, LEditRange range) {
    QTextCharFormat format;
    format.setFontItalic(on);
    MergeCharFormat(m_view, range, format);
}

bool LEditViewFormats::getItalicForRange(LEditRange range) const {
    return RangeHas(m_view, range, [](const QTextCharFormat& format) { return format.fontItalic(); });
}

void LEditViewFormats::setUnderline(bool on, LEditRange range) {
    QTextCharFormat format;
    format.setFontUnderline(on);
    MergeCharFormat(m_view, range, format);
}

bool LEditViewFormats::getUnderlineForRange(LEditRange range) const {
    return RangeHas(m_view, range, [](const QTextCharFormat& format) { return format.fontUnderline(); });
}

void LEditViewFormats::setStrikeOut(bool on, LEditRange range) {
    QTextCharFormat format;
    format.setFontStrikeOut(on);
    MergeCharFormat(m_view, range, format);
}

bool LEditViewFormats::getStrikeOutForRange(LEditRange range) const {
    return RangeHas(m_view, range, [](const QTextCharFormat& format) { return format.fontStrikeOut(); });
}

void LEditViewFormats::setFontSize(double points, LEditRange range) {
    // The negated test rejects zero, negative sizes and NaN.
    if (!(points > 0)) return;
    QTextCharFormat format;
    format.setFontPointSize(points);
    MergeCharFormat(m_view, range, format);
}

double LEditViewFormats::getFontSizeForRange(LEditRange range) const {
    const TextSpan span = Clamped(m_view.document(), range);
    if (span.start == span.end) return PointSize(m_view.currentCharFormat(), m_view.document());
    return PointSize(FormatAt(m_view.document(), span.start), m_view.document());
}

void LEditViewFormats::setFont(const char* family, LEditRange range) {
    // A null or empty family name leaves the formats unchanged.
    if (!family || !*family) return;
    QTextCharFormat format;
    format.setFontFamilies(QStringList{LTextFieldStringFromC(family)});
    MergeCharFormat(m_view, range, format);
}

bool LEditViewFormats::getFontForRange(LEditRange range, char* family260) const {
    if (!family260) return false;
    // The buffer is emptied first, so every false return leaves "" in it.
    family260[0] = '\0';
    const QTextDocument* document = m_view.document();
    const TextSpan span = Clamped(document, range);
    QString family;
    if (span.start == span.end) {
        family = Family(m_view.currentCharFormat(), document);
    } else {
        bool same = true;
        // The first run's family becomes the reference and each later run is compared with it.
        // Runs without their own family use the view's default family.
        ForEachRun(document, span, [&](const QTextCharFormat& format, int, int) {
            const QString run = Family(format, document);
            if (family.isEmpty())
                family = run;
            else
                same = same && run == family;
        });
        if (!same) return false;
    }
    // This also catches a span in which ForEachRun found no runs.
    if (family.isEmpty()) return false;
    LTextFieldGetText(family, family260, 260);
    return true;
}

void LEditViewFormats::setFontColor(std::optional<QColor> color, LEditRange range) {
    SetColour(m_view, range, color, QTextFormat::ForegroundBrush);
}

std::optional<QColor> LEditViewFormats::getFontColorForRange(LEditRange range) const {
    return ColourForRange(m_view, range, QTextFormat::ForegroundBrush);
}

void LEditViewFormats::setBackColor(std::optional<QColor> color, LEditRange range) {
    SetColour(m_view, range, color, QTextFormat::BackgroundBrush);
}

std::optional<QColor> LEditViewFormats::getBackColorForRange(LEditRange range) const {
    return ColourForRange(m_view, range, QTextFormat::BackgroundBrush);
}

// ---- paragraphs ------------------------------------------------------------------------

void LEditViewFormats::setFirstLineHeadIndent(float points, LEditRange range) {
    // The float points are stored in the block format as qreal.
    ChangeParagraphs(m_view, range, [&](QTextBlockFormat& format) { format.setTextIndent(points); });
}

float LEditViewFormats::getFirstLineHeadIndent(LEditRange range) const {
    bool found = false;
    const QTextBlockFormat format = FirstParagraphFormat(m_view, range, found);
    return found ? static_cast<float>(format.textIndent()) : 0.0f;
}

void LEditViewFormats::setParagraphSpaceBefore(float points, LEditRange range) {
    ChangeParagraphs(m_view, range, [&](QTextBlockFormat& format) { format.setTopMargin(points); });
}

float LEditViewFormats::getParagraphSpaceBefore(LEditRange range) const {
    bool found = false;
    const QTextBlockFormat format = FirstParagraphFormat(m_view, range, found);
    return found ? static_cast<float>(format.topMargin()) : 0.0f;
}

void LEditViewFormats::setParagraphSpaceAfter(float points, LEditRange range) {
    ChangeParagraphs(m_view, range, [&](QTextBlockFormat& format) { format.setBottomMargin(points); });
}

float LEditViewFormats::getParagraphSpaceAfter(LEditRange range) const {
    bool found = false;
    const QTextBlockFormat format = FirstParagraphFormat(m_view, range, found);
    return found ? static_cast<float>(format.bottomMargin()) : 0.0f;
}

void LEditViewFormats::setAlignmentX(int alignment, LEditRange range) {
    // Only 0 to 2 are accepted, so justification can come only from RTF.
    if (alignment < 0 || alignment > 2) return;
    ChangeParagraphs(m_view, range, [&](QTextBlockFormat& format) { format.setAlignment(AlignmentOfCode(alignment)); });
}

int LEditViewFormats::getAlignmentX(LEditRange range) const {
    bool found = false;
    const QTextBlockFormat format = FirstParagraphFormat(m_view, range, found);
    if (!found) return 0;
    const int code = AlignmentCode(BlockAlignment(format, m_view.document()));
    // A justified paragraph (code 3) reads as 0, the same as left.
    return code == 3 ? 0 : code;
}

// Exposes the clamping for callers outside this file: an out-of-range request selects only the
// part inside the text.
QTextCursor LEditCursorOver(QTextDocument* document, LEditRange range) {
    return CursorOver(document, Clamped(document, range));
}

// ---- RTF ---------------------------------------------------------------------------------

void LEditTextToRtf(const QTextEdit& view, LRtfDocument& document) {
    const QTextDocument* text = view.document();
    // One paragraph is written per block, empty blocks included, so blank lines survive the round
    // trip.
    document.paragraphs.clear();
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat blockFormat = block.blockFormat();
        LRtfParagraph paragraph;
        paragraph.alignment = AlignmentCode(BlockAlignment(blockFormat, text));
        // lround rounds to the nearest twip: a 0.52-point indent (10.4 twips) is written as 10.
        paragraph.firstIndentTwips = static_cast<int>(std::lround(blockFormat.textIndent() * kTwipsPerPoint));
        paragraph.spaceBeforeTwips = static_cast<int>(std::lround(blockFormat.topMargin() * kTwipsPerPoint));
        paragraph.spaceAfterTwips = static_cast<int>(std::lround(blockFormat.bottomMargin() * kTwipsPerPoint));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            LRtfRun run;
            QString fragmentText = fragment.text();
            // Object replacement characters are removed; a fragment left empty by this is dropped
            // at the check below.
            fragmentText.remove(QChar::ObjectReplacementCharacter);  // images have no place here
            run.text = fragmentText.toStdString();
            run.format.bold = IsBold(format);
            run.format.italic = format.fontItalic();
            run.format.underline = format.fontUnderline();
            run.format.strike = format.fontStrikeOut();
            // The size is stored in half points: 12 pt becomes 24 and 10.5 pt becomes 21.
            run.format.halfPoints = static_cast<int>(std::lround(PointSize(format, text) * 2));
            // Only a run's own family is written; "" means the run uses the view's font.
            run.format.family = OwnFamily(format).toStdString();
            // Both brushes share one loop; each pair names the property and the RTF colour it
            // fills. Alpha is not kept.
            for (auto [property, colour] : {std::pair{QTextFormat::ForegroundBrush, &run.format.color},
                                            std::pair{QTextFormat::BackgroundBrush, &run.format.background}}) {
                if (const auto value = BrushColor(format, property)) {
                    colour->set = true;
                    colour->red = static_cast<std::uint8_t>(value->red());
                    colour->green = static_cast<std::uint8_t>(value->green());
                    colour->blue = static_cast<std::uint8_t>(value->blue());
                }
            }
            if (!run.text.empty()) paragraph.runs.push_back(std::move(run));
        }
        document.paragraphs.push_back(std::move(paragraph));
    }
}

// The first paragraph replaces the format of the cursor's current block. Each later paragraph
// opens a new block with an empty character format. A document without paragraphs inserts nothing.
void LEditInsertRtf(QTextCursor& cursor, const LRtfDocument& document) {
    bool first = true;
    for (const LRtfParagraph& paragraph : document.paragraphs) {
        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(AlignmentOfCode(paragraph.alignment));
        blockFormat.setTextIndent(paragraph.firstIndentTwips / kTwipsPerPoint);
        blockFormat.setTopMargin(paragraph.spaceBeforeTwips / kTwipsPerPoint);
        blockFormat.setBottomMargin(paragraph.spaceAfterTwips / kTwipsPerPoint);
        if (first)
            cursor.setBlockFormat(blockFormat);
        else
            cursor.insertBlock(blockFormat, QTextCharFormat());
        first = false;
        for (const LRtfRun& run : paragraph.runs) {
            QTextCharFormat format;
            // Every trait is set explicitly, so the inserted text does not take on the formats
            // around the cursor.
            format.setFontWeight(run.format.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.format.italic);
            format.setFontUnderline(run.format.underline);
            format.setFontStrikeOut(run.format.strike);
            // Half points are halved back into points: 21 becomes 10.5 pt.
            format.setFontPointSize(run.format.halfPoints / 2.0);
            // Without a family the run keeps none, so it is drawn in the view's font.
            if (!run.format.family.empty()) format.setFontFamilies({QString::fromStdString(run.format.family)});
            if (run.format.color.set) {
                format.setForeground(QColor(run.format.color.red, run.format.color.green, run.format.color.blue));
            }
            if (run.format.background.set) {
                format.setBackground(
                    QColor(run.format.background.red, run.format.background.green, run.format.background.blue));
            }
            cursor.insertText(QString::fromStdString(run.text), format);
        }
    }
}
