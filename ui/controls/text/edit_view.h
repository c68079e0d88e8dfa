// LCocoaEditViewImpl: the window layer's multi-line text control (the notes
// pane is one), a QTextEdit with an input filter (upper case, lower case,
// digits only, a length limit, a single line), optional rich text, a grey
// prompt while it is empty, its own undo stack (the document's) and commands
// to its owning window when the text, the selection or the focus changes.
//
// The view lives inside an LCustomCocoaScrollView that carries the control
// id (control_api_edit.h makes both); the view itself has no tag. Commands
// go at once to the window (LViewSendCommandWithKey) under the keys below; a
// key without a command only refreshes the window's controls.
//
// What it promises: typed or pasted text is converted by the filter before
// it is shown, then checked against the limit (the text never reaches the
// limit itself: 32767 allows 32766 characters); a change the user makes sends
// the change command once and marks the text changed, filtered or not; the
// program's own changes of a plain-text view without the focus send nothing.
// A file or RTF that cannot be read leaves the text as it was and returns
// kLFailed with the reason (LFailureText); a file is also named in the
// debug log. A rich-text view that detects
// links marks web (http, https, www.) and mail (mailto) addresses as they
// are typed; a click on one opens it with xdg-open (LOpenUrlInBrowser, which
// takes no other kind). Main thread only.
#pragma once

#include <QPointer>
#include <QTextEdit>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "ui/controls/text/edit_view_formats.h"

class LWindow;
class LWindowAnchor;
struct LRtfDocument;

// Creation record of an edit view and its scroll view, in this order.
struct LEditFlags {
    bool resizeWithScrollView = false;
    bool lowercase = false;
    bool uppercase = false;
    bool digitsOnly = false;
    bool readOnly = false;
    bool bordered = false;
    bool horizontalScroller = false;
    bool verticalScroller = false;
    bool singleLine = false;  // also: no scrollers at all
    bool richText = false;
    bool detectLinks = false;    // only with rich text
    std::int32_t alignment = 0;  // 0 left, 1 centre, 2 right; other values keep the default
};

namespace LCommandKey {
// The text changed: the control's generic command (kControl) is used.
inline constexpr char kSelectionChange[] = "_vd_cmdSelectionChange";
inline constexpr char kFocusLost[] = "_vd_cmdFocusLost";
// Sent, but no control API binds them.
inline constexpr char kFocusGained[] = "_vd_cmdFocusGained";
inline constexpr char kSingleClick[] = "_vd_cmdSingleClick";
inline constexpr char kDoubleClick[] = "_vd_cmdDoubleClick";
inline constexpr char kLimitReached[] = "_vd_cmdLimitReached";
}  // namespace LCommandKey

class LCocoaEditViewImpl : public QTextEdit {
public:
    // rect in points within parent.
    LCocoaEditViewImpl(LWindow* window, QWidget* parent, const QRect& rect, const LEditFlags& flags);
    ~LCocoaEditViewImpl() override;

    LWindow* llibWindow() const;

    // ---- attributes
    void setReadonly(bool readOnly);
    // A view without input still shows and selects its text; its text is
    // drawn in the disabled text colour. (QWidget's own enabling is apart.)
    void setInputEnabled(bool enabled);
    bool isInputEnabled() const { return m_inputEnabled; }
    void setMaximumTextLength(std::uint32_t length) { m_maximumLength = length; }
    std::uint32_t maximumTextLength() const { return m_maximumLength; }
    void setVerticalScroll(bool scroll);
    // With horizontal scrolling lines do not wrap.
    void setHorizontalScroll(bool scroll);
    void setLeftMargin(double left, double right);
    void setPrompt(const char* prompt);
    QString prompt() const { return placeholderText(); }
    bool isTextChanged() const { return m_textChanged; }
    void setTextChanged(bool changed) { m_textChanged = changed; }
    bool isRichTextView() const { return m_richText; }

    // ---- text (UTF-8)
    void setTextUtf8(const char* text);
    void setInt(int value);
    // Leading white space, a sign and digits, clamped to int; 0 without a number.
    int getInt() const;
    // The text cut to whole characters within size - 1 bytes; returns buffer.
    char* getText(char* buffer, std::size_t size) const;
    void getTextLong(LStringLongTemplate<char>& text) const;
    // Replace the whole text; on failure the text is kept (see above).
    LResult setRTFText(const char* bytes, std::size_t length);
    LResult setTextFromFile(const char* path);
    LResult setRTFTextFromFile(const char* path);
    // Emptied, then the RTF appended.
    LResult getRTFTextLong(LStringLongTemplate<char>& rtf) const;
    // Replace a range (clamped to the text) as the user would: the change
    // command follows (for a focused or rich-text view).
    void replaceCharacters(LEditRange range, const QString& text);
    LResult replaceCharactersWithRTF(LEditRange range, const char* bytes, std::size_t length);

    // ---- lines and selection
    // Paragraphs: 0 for "", 1 for "a\n", 2 for "a\nb".
    int numberOfLinesBasedOnLineBreaks() const;
    // Laid-out lines; 0 for an empty text.
    int numberOfLinesWrappedText() const;
    // First character of paragraph n (0-based); 0 for "" or too few paragraphs.
    std::int64_t charIndexOfLine(int line) const;
    // Length of the paragraph holding the index, its line break included.
    std::int64_t lineLength(std::int64_t index) const;
    // Paragraph of the index; 0 for "" or an index at or past the end.
    int lineFromCharIndex(std::int64_t index) const;
    // An empty selection in a non-empty text reads as the character before
    // the caret ((0, 1) at the start); in an empty text (location, 0).
    LEditRange selectionRange() const;
    void setSelectionRange(LEditRange range);
    // false hides the selection (clear background).
    void showSelection(bool show);
    // The selection is one run of equal character formats.
    bool isSelectionSameCharProperties() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool HasFilter() const { return m_uppercase || m_lowercase || m_digitsOnly; }
    QString Filtered(const QString& text) const;
    // Converts and inserts text over the selection as one change; true when
    // the change was handled here (inserted or refused).
    bool InsertFiltered(const QString& text);
    bool WithinLimit(std::int64_t replaced, std::int64_t inserted);
    void OnTextChanged();
    void OnCursorMoved();
    // Marks the web and mail addresses of the paragraphs from position to
    // position + length as links, and unmarks text that no longer is one.
    void MarkLinks(int position, int length);
    void Send(const char* key);
    bool IsFirstResponder() const;
    void ReplaceWithRtf(LEditRange range, const LRtfDocument& document);

    QPointer<LWindowAnchor> m_window;
    bool m_uppercase = false;
    bool m_lowercase = false;
    bool m_digitsOnly = false;
    bool m_singleLine = false;
    bool m_richText = false;
    bool m_detectLinks = false;
    bool m_markingLinks = false;
    bool m_readOnly = false;
    bool m_inputEnabled = true;
    bool m_textChanged = false;
    bool m_doubleClick = false;
    std::uint32_t m_maximumLength = 32767;
    LEditRange m_savedSelection;
    bool m_savedSelectionValid = false;
    bool m_keepSelectionOnPress = false;
    std::pair<int, int> m_lastSelection{-1, -1};
};

// The edit view of a window's control with the id (the scroll view carrying
// the id holds it as its document view), or null.
LCocoaEditViewImpl* LGetEditViewImpl(LWindow* window, std::int64_t id);
