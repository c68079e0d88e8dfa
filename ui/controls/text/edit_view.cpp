/*
 * Implements an editable text view on top of QTextEdit that holds plain or rich text, filters what
 * is typed or pasted, enforces a length limit, marks web and mail addresses as links, and reports
 * events to its window as commands. Typed keys, committed input-method text and pastes pass
 * through keyPressEvent, inputMethodEvent and insertFromMimeData. From there they go to
 * InsertFiltered and WithinLimit before touching the document. Document and cursor signals drive
 * OnTextChanged, MarkLinks and OnCursorMoved, which report through Send. A selection saved on a
 * real focus loss is restored on focus gain or by a click inside it, and is dropped by key
 * releases, context menus and other clicks.
 */
#include "ui/controls/text/edit_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/program_launcher.h"
#include "foundation/text_file.h"
#include "ui/controls/text/edit_view_formats.h"
#include "ui/controls/text/rtf_document.h"
#include "ui/controls/text/value_formatter.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

// The prompt's light grey.
constexpr int kLightGrey = 170;

// The key events of a single-line view that are swallowed: new line, line
// break, tab and their variants.
bool IsLineOrTabKey(const QKeyEvent* event) {
    // Shift+Tab arrives as Key_Backtab, so it is listed alongside Tab.
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// A key that types text (not a shortcut and not a control character).
bool TypesText(const QKeyEvent* event) {
    // Control and Meta combinations are shortcuts such as copy and paste and go to QTextEdit
    // untouched; Alt is not excluded, so characters composed with Alt count as typing.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = event->text();
    if (text.isEmpty()) return false;
    // Keys like Backspace or Delete produce a control character or no text, so they are not
    // typing; they skip the filter and the limit and always reach QTextEdit.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c == u'\t'; });
}

// Lines as the program counts them: '\n' and U+2028 end a line.
QString LineText(const QTextDocument* document) {
    // Each separator stays one character, so offsets into this string line up with document cursor
    // positions, which the line helpers below rely on.
    return document->toPlainText();  // paragraph and line separators both become '\n'
}

LResult DecodeUtf8(const LStringLongTemplate<char>& bytes, const char* path, QString& text) {
    // Stateless: the whole file is decoded in one call, and an incomplete sequence at the end
    // counts as an error rather than being held back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder(QByteArrayView(bytes.c_str(), static_cast<qsizetype>(bytes.Length())));
    // Any invalid byte fails the whole load; the partly decoded text is discarded by the caller,
    // and the path only appears in the failure text.
    if (decoder.hasError()) return LFail("The file is not UTF-8 text", path);
    return kLDone;
}

// The format property that marks a link this view made itself.
constexpr int kDetectedLink = QTextFormat::UserProperty + 1;

// Web and mail addresses, without the punctuation that usually follows one.
const QRegularExpression& LinkPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"((?:https?://|mailto:|www\.)[^\s<>"]*[^\s<>".,;:!?)\]'])"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Every character from start to end already carries the link to href.
bool IsMarkedLink(QTextDocument* document, int start, int end, const QString& href) {
    // A cursor at position p reports the format of the character before p, so probing start + 1
    // through end checks the characters start through end - 1.
    QTextCursor probe(document);
    for (int at = start + 1; at <= end; ++at) {
        probe.setPosition(at);
        const QTextCharFormat format = probe.charFormat();
        if (!format.hasProperty(kDetectedLink) || format.anchorHref() != href) return false;
    }
    return true;
}

// A file the view could not show is named in the debug log as well, since
// its callers may tell nobody. Returns result.
LResult Logged(LResult result) {
    // Writes the failure text set just before by the caller's LFail call, then passes the result
    // through unchanged.
    LDebugLog::Program().WriteJoined("An edit view kept its text: %s", LFailureText());
    return result;
}

// A menu or another window taking the keyboard for a while leaves the view
// its window's focus: that is no loss or gain of the focus.
bool IsTemporary(const QFocusEvent* event) {
    // Keyboard focus taken by a popup, or by switching windows, comes back to this view, so both
    // are ignored by the focus handlers below.
    return event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason;
}

}  // namespace

// The window is held through its Anchor, and llibWindow resolves it back to the window at each
// use.
LCocoaEditViewImpl::LCocoaEditViewImpl(LWindow* window, QWidget* parent, const QRect& rect, const LEditFlags& flags)
    : QTextEdit(parent),
      m_window(window ? window->Anchor() : nullptr) {
    setGeometry(rect);
    setFrameShape(QFrame::NoFrame);
    setFont(QApplication::font("QLabel"));
    m_richText = flags.richText;
    // Link detection needs rich text, since links are character formats.
    m_detectLinks = flags.richText && flags.detectLinks;
    setAcceptRichText(m_richText);
    // Alignments outside 0 to 2 leave the document's default alignment.
    if (flags.alignment >= 0 && flags.alignment <= 2) {
        static constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        QTextOption option = document()->defaultTextOption();
        option.setAlignment(kAlign[flags.alignment]);
        document()->setDefaultTextOption(option);
    }
    m_lowercase = flags.lowercase;
    m_uppercase = flags.uppercase;
    m_digitsOnly = flags.digitsOnly;
    m_singleLine = flags.singleLine;
    setReadonly(flags.readOnly);
    // Single-line views never get scroll bars, and without a horizontal scroller their lines wrap
    // at the widget width.
    setVerticalScroll(flags.verticalScroller && !flags.singleLine);
    setHorizontalScroll(flags.horizontalScroller && !flags.singleLine);
    // Tab types a tab character; a single-line view swallows it earlier in keyPressEvent.
    setTabChangesFocus(false);
    QPalette colours = palette();
    colours.setColor(QPalette::PlaceholderText, QColor(kLightGrey, kLightGrey, kLightGrey));
    setPalette(colours);
    setFocusPolicy(Qt::StrongFocus);
    // Every text change, including one the program makes, goes to OnTextChanged, which decides
    // whether to report it.
    connect(this, &QTextEdit::textChanged, this, [this] { OnTextChanged(); });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { OnCursorMoved(); });
    // contentsChange also fires for format changes, so m_markingLinks keeps MarkLinks' own
    // formatting from calling it again; the removed count is not used.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (m_detectLinks && !m_markingLinks) MarkLinks(position, added);
    });
    // Both cursor signals go to OnCursorMoved, which reports a move only once even when both fire
    // for it.
    connect(this, &QTextEdit::selectionChanged, this, [this] { OnCursorMoved(); });
    // Seeds the last selection so the first signal does not report the initial caret as a change.
    const QTextCursor cursor = textCursor();
    m_lastSelection = {cursor.anchor(), cursor.position()};
}

LCocoaEditViewImpl::~LCocoaEditViewImpl() = default;

LWindow* LCocoaEditViewImpl::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

// ---- attributes ------------------------------------------------------------------------

void LCocoaEditViewImpl::setReadonly(bool readOnly) {
    // The caller's read-only wish is kept apart from the input-enabled state, so enabling input
    // again restores whichever applies.
    m_readOnly = readOnly;
    setReadOnly(m_readOnly || !m_inputEnabled);
    // Read-only text stays selectable, as in an editable view.
    setTextInteractionFlags(m_readOnly || !m_inputEnabled ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                          : Qt::TextEditorInteraction);
}

void LCocoaEditViewImpl::setInputEnabled(bool enabled) {
    // Repeating the current state does nothing, so the palette is not rebuilt.
    if (enabled == m_inputEnabled) return;
    m_inputEnabled = enabled;
    setReadonly(m_readOnly);
    // Starting from the current palette keeps the placeholder grey and any highlight set by
    // showSelection; only the text colour follows the application's disabled or normal text
    // colour.
    QPalette colours = palette();
    const QPalette standard = QApplication::palette(this);
    colours.setColor(QPalette::Active, QPalette::Text,
                     standard.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    colours.setColor(QPalette::Inactive, QPalette::Text,
                     standard.color(enabled ? QPalette::Inactive : QPalette::Disabled, QPalette::Text));
    setPalette(colours);
    // Repaints now so the new text colour shows without waiting for another change.
    viewport()->update();
}

void LCocoaEditViewImpl::setVerticalScroll(bool scroll) {
    setVerticalScrollBarPolicy(scroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void LCocoaEditViewImpl::setHorizontalScroll(bool scroll) {
    setHorizontalScrollBarPolicy(scroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // With a horizontal scroller lines do not wrap, which is what makes the horizontal bar ever
    // needed.
    setLineWrapMode(scroll ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
}

void LCocoaEditViewImpl::setLeftMargin(double left, double right) {
    // Only the left and right margins are set, and fractions are dropped: 2.7 becomes 2 pixels.
    setViewportMargins(static_cast<int>(left), 0, static_cast<int>(right), 0);
}

void LCocoaEditViewImpl::setPrompt(const char* prompt) {
    setPlaceholderText(LTextFieldStringFromC(prompt));
}

// ---- text ------------------------------------------------------------------------------

void LCocoaEditViewImpl::setTextUtf8(const char* text) {
    // setPlainText also clears the undo history and any rich formatting; the change is reported
    // only under OnTextChanged's conditions.
    setPlainText(LTextFieldStringFromC(text));
}

void LCocoaEditViewImpl::setInt(int value) {
    setPlainText(QString::number(value));
}

int LCocoaEditViewImpl::getInt() const {
    // strtoll skips leading spaces, takes a sign and stops at the first non-digit: "42abc" gives
    // 42, "abc" gives 0, and "99999999999" is clamped to 2147483647.
    const QByteArray text = toPlainText().toUtf8();
    const long long value = std::strtoll(text.constData(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

char* LCocoaEditViewImpl::getText(char* buffer, std::size_t size) const {
    // A null buffer or a size of 0 is returned unchanged, with nothing written.
    if (!buffer || size == 0) return buffer;
    return LTextFieldGetText(toPlainText(), buffer, size);
}

void LCocoaEditViewImpl::getTextLong(LStringLongTemplate<char>& text) const {
    text.Assign(toPlainText().toUtf8().constData());
}

LResult LCocoaEditViewImpl::setRTFText(const char* bytes, std::size_t length) {
    if (!bytes) return LFailText("There is no RTF text to show.");
    LRtfDocument rtf;
    // The RTF is parsed before the view is cleared, so unreadable RTF leaves the current text in
    // place.
    if (LRtfRead(std::string_view(bytes, length), rtf) != kLDone) return kLFailed;
    clear();
    ReplaceWithRtf(LEditRange{0, 0}, rtf);
    // The loaded text becomes the start of the undo history and cannot be undone.
    document()->clearUndoRedoStacks();
    return kLDone;
}

LResult LCocoaEditViewImpl::setTextFromFile(const char* path) {
    if (!path) return Logged(LFailText("No file was named for the text."));
    LStringLongTemplate<char> bytes;
    if (!LLoadTextFileUtf8(path, bytes)) return Logged(kLFailed);
    QString text;
    if (DecodeUtf8(bytes, path, text) != kLDone) return Logged(kLFailed);
    setPlainText(text);
    return kLDone;
}

LResult LCocoaEditViewImpl::setRTFTextFromFile(const char* path) {
    if (!path) return Logged(LFailText("No file was named for the text."));
    LStringLongTemplate<char> bytes;
    if (!LReadWholeFile(path, bytes)) return Logged(kLFailed);
    // The parser's own failure text is folded into a message naming the file.
    if (setRTFText(bytes.c_str(), static_cast<std::size_t>(bytes.Length())) != kLDone) {
        return Logged(LFailF("Cannot read the RTF file \"%s\": %s", path, std::string(LFailureText())));
    }
    return kLDone;
}

LResult LCocoaEditViewImpl::getRTFTextLong(LStringLongTemplate<char>& rtf) const {
    LRtfDocument document;
    // The view's text and formats are converted into an RTF document, then written out; this
    // always reports success.
    LEditTextToRtf(*this, document);
    rtf.Clear();
    rtf.Append(LRtfWrite(document));
    return kLDone;
}

void LCocoaEditViewImpl::replaceCharacters(LEditRange range, const QString& text) {
    QTextCursor cursor = LEditCursorOver(document(), range);
    // insertText replaces the range's characters and gives the new text the format at the cursor.
    cursor.insertText(text);
}

LResult LCocoaEditViewImpl::replaceCharactersWithRTF(LEditRange range, const char* bytes, std::size_t length) {
    if (!bytes) return LFailText("There is no RTF text to insert.");
    LRtfDocument rtf;
    if (LRtfRead(std::string_view(bytes, length), rtf) != kLDone) return kLFailed;
    ReplaceWithRtf(range, rtf);
    return kLDone;
}

void LCocoaEditViewImpl::ReplaceWithRtf(LEditRange range, const LRtfDocument& document) {
    QTextCursor cursor = LEditCursorOver(this->document(), range);
    // One edit block makes the removal and the RTF insertion a single undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    LEditInsertRtf(cursor, document);
    cursor.endEditBlock();
}

// ---- lines and selection -----------------------------------------------------------------

int LCocoaEditViewImpl::numberOfLinesBasedOnLineBreaks() const {
    const QString text = LineText(document());
    if (text.isEmpty()) return 0;
    // "a\nb" gives 2 and "a\nb\n" also gives 2, since a final newline starts no counted line; "\n"
    // gives 1 and an empty text gives 0.
    return static_cast<int>(text.count(u'\n')) + (text.endsWith(u'\n') ? 0 : 1);
}

int LCocoaEditViewImpl::numberOfLinesWrappedText() const {
    if (document()->isEmpty()) return 0;
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // The layout may not have laid this block out yet; asking for its rect forces that, so
        // lineCount counts the wrapped lines on screen.
        document()->documentLayout()->blockBoundingRect(block);  // lays the block out
        if (block.layout()) lines += block.layout()->lineCount();
    }
    return lines;
}

std::int64_t LCocoaEditViewImpl::charIndexOfLine(int line) const {
    const QString text = LineText(document());
    if (line < 0) return 0;
    std::int64_t start = 0;
    for (int n = 0; n < line; ++n) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0 || end + 1 >= text.size()) return 0;
        start = end + 1;
    }
    return start;
}

std::int64_t LCocoaEditViewImpl::lineLength(std::int64_t index) const {
    const QString text = LineText(document());
    const std::int64_t size = text.size();
    index = std::clamp<std::int64_t>(index, 0, size);
    // The length counts the line's closing newline. For "ab\ncd", index 1 gives 3 and index 4 or 5
    // gives 2; the end of an empty text, or of one ending in a newline, gives 0.
    if (index == size && (size == 0 || text.endsWith(u'\n'))) return 0;
    const std::int64_t at = std::min(index, size - 1);
    const std::int64_t start = at == 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
    const qsizetype end = text.indexOf(u'\n', at);
    return (end < 0 ? size : end + 1) - start;
}

int LCocoaEditViewImpl::lineFromCharIndex(std::int64_t index) const {
    const QString text = LineText(document());
    if (index < 0 || index >= text.size()) return 0;
    return static_cast<int>(QStringView(text).left(index).count(u'\n'));
}

LEditRange LCocoaEditViewImpl::selectionRange() const {
    const QTextCursor cursor = textCursor();
    const std::int64_t start = cursor.selectionStart();
    const std::int64_t length = cursor.selectionEnd() - start;
    // Only an empty document reports a caret as an empty range.
    if (length > 0 || document()->isEmpty()) return {start, length};
    // A caret reports the character before it as a one-character selection: a caret at 5 gives {4,
    // 1}, and a caret at 0 gives {0, 1}.
    return start == 0 ? LEditRange{0, 1} : LEditRange{start - 1, 1};
}

void LCocoaEditViewImpl::setSelectionRange(LEditRange range) {
    setTextCursor(LEditCursorOver(document(), range));
}

void LCocoaEditViewImpl::showSelection(bool show) {
    QPalette colours = palette();
    const QPalette standard = QApplication::palette(this);
    // Hiding makes the highlight transparent and selected text drawn in the normal text colour;
    // the selection itself is kept. The Disabled group is left alone.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight,
                         show ? standard.color(group, QPalette::Highlight) : QColor(Qt::transparent));
        colours.setColor(group, QPalette::HighlightedText,
                         standard.color(group, show ? QPalette::HighlightedText : QPalette::Text));
    }
    setPalette(colours);
    viewport()->update();
}

bool LCocoaEditViewImpl::isSelectionSameCharProperties() const {
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    if (end <= start) return true;
    QTextCursor probe(document());
    // As in IsMarkedLink, probing start + 1 through end compares the formats of the selected
    // characters; an empty selection counts as uniform.
    probe.setPosition(start + 1);
    const QTextCharFormat first = probe.charFormat();
    for (int position = start + 2; position <= end; ++position) {
        probe.setPosition(position);
        if (probe.charFormat() != first) return false;
    }
    return true;
}

// ---- input filter ------------------------------------------------------------------------

QString LCocoaEditViewImpl::Filtered(const QString& text) const {
    // Only one filter applies: uppercase wins over lowercase, and either one makes digitsOnly
    // ignored.
    if (m_uppercase) return text.toUpper();
    if (m_lowercase) return text.toLower();
    if (m_digitsOnly) {
        QString digits;
        // Only ASCII digits pass; other scripts' digits are dropped.
        for (QChar c : text)
            if (c >= u'0' && c <= u'9') digits += c;
        return digits;
    }
    return text;
}

bool LCocoaEditViewImpl::WithinLimit(std::int64_t replaced, std::int64_t inserted) {
    // characterCount includes the document's final paragraph separator, hence the minus one.
    const std::int64_t current = document()->characterCount() - 1;
    // With a maximum of 10 and 9 characters present, typing 1 more gives 10, which is not below
    // 10, so it is refused and kLimitReached is sent.
    if (current - replaced + inserted < static_cast<std::int64_t>(m_maximumLength)) return true;
    Send(LCommandKey::kLimitReached);
    return false;
}

bool LCocoaEditViewImpl::InsertFiltered(const QString& text) {
    // Always returns true, so callers treat the input as handled; a read-only view simply drops
    // it.
    if (isReadOnly()) return true;
    // The limit is checked on what would be inserted: after the case
    // conversion, which can lengthen a text ("ß" becomes "SS").
    const QString converted = Filtered(text);
    QTextCursor cursor = textCursor();
    const std::int64_t replaced = cursor.selectionEnd() - cursor.selectionStart();
    if (!WithinLimit(replaced, converted.size())) return true;
    // Nothing left after the filter: the change is refused, and a selection
    // it would have replaced is kept.
    if (converted.isEmpty()) return true;
    cursor.beginEditBlock();
    cursor.insertText(converted);
    cursor.endEditBlock();
    // Setting the cursor back moves the caret to after the inserted text, and the view then
    // scrolls to it.
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void LCocoaEditViewImpl::keyPressEvent(QKeyEvent* event) {
    // Control with Return or Tab still reaches QTextEdit in a single-line view.
    if (m_singleLine && IsLineOrTabKey(event) && !(event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        return;
    }
    if (!isReadOnly() && TypesText(event)) {
        // With a filter, typed text never reaches QTextEdit: InsertFiltered inserts it itself.
        if (HasFilter()) {
            InsertFiltered(event->text());
            event->accept();
            return;
        }
        const QTextCursor cursor = textCursor();
        // Without a filter only the limit is checked here; QTextEdit then does the typing.
        if (!WithinLimit(cursor.selectionEnd() - cursor.selectionStart(), event->text().size())) {
            event->accept();
            return;
        }
    }
    // Return in a multi-line view adds one paragraph break, checked as one character against the
    // limit.
    if (!isReadOnly() && !m_singleLine && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        const QTextCursor cursor = textCursor();
        if (!WithinLimit(cursor.selectionEnd() - cursor.selectionStart(), 1)) {
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void LCocoaEditViewImpl::keyReleaseEvent(QKeyEvent* event) {
    // Any key release drops the saved selection, so a later click into it no longer restores it.
    m_savedSelectionValid = false;
    QTextEdit::keyReleaseEvent(event);
}

void LCocoaEditViewImpl::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !isReadOnly()) {
        // Committed text goes through the filter and limit; the preedit part is passed on without
        // it, so the composition keeps showing.
        InsertFiltered(event->commitString());
        QInputMethodEvent rest(event->preeditString(), event->attributes());
        QTextEdit::inputMethodEvent(&rest);
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

void LCocoaEditViewImpl::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly()) return;
    // For rich HTML paste the limit is measured on the fragment's plain text, and Qt then inserts
    // it with its formats.
    if (m_richText && !HasFilter() && source->hasHtml()) {
        const QString plain = QTextDocumentFragment::fromHtml(source->html()).toPlainText();
        const QTextCursor cursor = textCursor();
        if (!WithinLimit(cursor.selectionEnd() - cursor.selectionStart(), plain.size())) return;
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // Everything else is pasted as filtered plain text; a source without text, such as an image
    // alone, inserts nothing.
    if (source->hasText()) InsertFiltered(source->text());
}

// ---- change, selection, focus, clicks ------------------------------------------------------

bool LCocoaEditViewImpl::IsFirstResponder() const {
    // Compares with the top-level window's focus widget, which stays set while that window is
    // inactive.
    return window() && window()->focusWidget() == this;
}

void LCocoaEditViewImpl::Send(const char* key) {
    LViewSendCommandWithKey(this, key, llibWindow());
}

void LCocoaEditViewImpl::OnTextChanged() {
    // In a plain-text view, changes while it lacks the focus, such as the program's own, are not
    // reported.
    if (!IsFirstResponder() && !m_richText) return;
    m_textChanged = true;
    Send(LCommandKey::kControl);
}

void LCocoaEditViewImpl::MarkLinks(int position, int length) {
    // Set for the whole scan so the format changes made here do not start another scan.
    m_markingLinks = true;
    // Changes join the edit that typed the address; none is opened when
    // nothing changes (an empty block would count as a change of its own).
    QTextCursor edit(document());
    bool editing = false;
    const auto beginEdit = [&] {
        // Joining the previous edit block makes the marking part of the typing's undo step, so
        // undoing the typing also undoes the marking.
        if (!editing) edit.joinPreviousEditBlock();
        editing = true;
    };
    // Whole blocks from the one holding the change to the one holding its end are rescanned, since
    // an address can reach beyond the changed characters.
    const QTextBlock last = document()->findBlock(position + length);
    for (QTextBlock block = document()->findBlock(position); block.isValid(); block = block.next()) {
        std::vector<std::pair<int, int>> links;
        for (auto it = LinkPattern().globalMatch(block.text()); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // Match offsets are within the block's text; adding the block position turns them into
            // document positions.
            links.push_back({block.position() + static_cast<int>(match.capturedStart()),
                             block.position() + static_cast<int>(match.capturedEnd())});
        }
        // Text that was marked but is no longer an address (or was typed
        // after one and took its format) goes back to plain text.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().hasProperty(kDetectedLink)) continue;
            // Each marked character outside every current match loses its anchor, href, underline,
            // colour and marker one at a time; its other properties stay.
            for (int at = fragment.position(); at < fragment.position() + fragment.length(); ++at) {
                const bool inside = std::any_of(links.begin(), links.end(), [at](const auto& link) {
                    return at >= link.first && at < link.second;
                });
                if (inside) continue;
                beginEdit();
                QTextCursor plain(document());
                plain.setPosition(at);
                plain.setPosition(at + 1, QTextCursor::KeepAnchor);
                QTextCharFormat format = plain.charFormat();
                for (int property :
                     {int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref), int(QTextFormat::TextUnderlineStyle),
                      int(QTextFormat::ForegroundBrush), kDetectedLink})
                    format.clearProperty(property);
                plain.setCharFormat(format);
            }
        }
        for (const auto& [start, end] : links) {
            QTextCursor link(document());
            link.setPosition(start);
            link.setPosition(end, QTextCursor::KeepAnchor);
            // A match already marked with the same address is skipped, so typing elsewhere opens
            // no edit block.
            if (IsMarkedLink(document(), start, end, link.selectedText())) continue;
            beginEdit();
            QTextCharFormat format;
            format.setAnchor(true);
            format.setAnchorHref(link.selectedText());
            format.setFontUnderline(true);
            // The link colour is taken from the palette when marking; a later palette change does
            // not recolour existing links.
            format.setForeground(palette().color(QPalette::Link));
            format.setProperty(kDetectedLink, true);
            // Merging keeps the text's font and other properties and adds the anchor, whose
            // address is the visible text itself.
            link.mergeCharFormat(format);
        }
        // last was found before any change; formatting does not split or join blocks, so it still
        // marks where to stop.
        if (block == last) break;
    }
    if (editing) edit.endEditBlock();
    m_markingLinks = false;
}

void LCocoaEditViewImpl::OnCursorMoved() {
    const QTextCursor cursor = textCursor();
    const std::pair<int, int> now{cursor.anchor(), cursor.position()};
    // One move can fire both the cursor and the selection signal; the comparison reports it only
    // once.
    if (now == m_lastSelection) return;
    m_lastSelection = now;
    Send(LCommandKey::kSelectionChange);
}

void LCocoaEditViewImpl::focusOutEvent(QFocusEvent* event) {
    // A temporary focus change keeps the saved selection untouched and reports nothing.
    if (IsTemporary(event)) {
        QTextEdit::focusOutEvent(event);
        return;
    }
    const QTextCursor cursor = textCursor();
    // Saved as start and length so focusInEvent and a click can restore it with setSelectionRange.
    m_savedSelection = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    m_savedSelectionValid = true;
    Send(LCommandKey::kFocusLost);
    QTextEdit::focusOutEvent(event);
}

void LCocoaEditViewImpl::focusInEvent(QFocusEvent* event) {
    if (IsTemporary(event)) {
        QTextEdit::focusInEvent(event);
        return;
    }
    Send(LCommandKey::kFocusGained);
    QTextEdit::focusInEvent(event);
    // Restored after the base handler, so the kept selection is what the focused view shows.
    if (m_savedSelectionValid) setSelectionRange(m_savedSelection);
}

void LCocoaEditViewImpl::mousePressEvent(QMouseEvent* event) {
    m_doubleClick = false;
    if (event->button() == Qt::LeftButton && m_savedSelectionValid) {
        // A click into the selection kept from before the focus left keeps
        // it (the user clicks back into the view to act on it).
        const int at = cursorForPosition(event->position().toPoint()).position();
        const LEditRange kept = m_savedSelection;
        // With a selection both ends count: a kept {4, 3} accepts positions 4 through 7; a caret
        // accepts only its own position.
        const bool inside =
            kept.length > 0 ? at >= kept.location && at <= kept.location + kept.length : at == kept.location;
        // The saved selection gets one chance: it is dropped whether or not the click lands in it.
        m_savedSelectionValid = false;
        if (inside) {
            setFocus(Qt::MouseFocusReason);
            setSelectionRange(kept);
            // The matching release then skips QTextEdit, whose release handling could otherwise
            // collapse the restored selection.
            m_keepSelectionOnPress = true;
            event->accept();
            return;
        }
    }
    m_savedSelectionValid = false;
    QTextEdit::mousePressEvent(event);
}

void LCocoaEditViewImpl::mouseReleaseEvent(QMouseEvent* event) {
    const bool kept = m_keepSelectionOnPress;
    m_keepSelectionOnPress = false;
    if (!kept) QTextEdit::mouseReleaseEvent(event);
    // A link opens only when the left click leaves no selection, so dragging across a link to
    // select it does not open it.
    if (m_detectLinks && event->button() == Qt::LeftButton && !textCursor().hasSelection()) {
        const QString link = anchorAt(event->position().toPoint());
        if (!link.isEmpty()) LOpenUrlInBrowser(link.toUtf8().constData());
    }
    if (event->button() != Qt::LeftButton || m_doubleClick) return;
    QPointer<LCocoaEditViewImpl> self(this);
    // A single click is reported after the double-click interval only if no double click came and
    // the view still has the focus; QPointer guards against the view being deleted meanwhile.
    QTimer::singleShot(QApplication::doubleClickInterval(), this, [self] {
        if (self && !self->m_doubleClick && self->IsFirstResponder()) self->Send(LCommandKey::kSingleClick);
    });
}

void LCocoaEditViewImpl::mouseDoubleClickEvent(QMouseEvent* event) {
    m_doubleClick = true;
    QTextEdit::mouseDoubleClickEvent(event);
    // Reported after the base handler, so the double-clicked word is already selected.
    Send(LCommandKey::kDoubleClick);
}

void LCocoaEditViewImpl::contextMenuEvent(QContextMenuEvent* event) {
    m_savedSelectionValid = false;
    LWindow* window = llibWindow();
    // A right-click command is sent only when one is registered and the window is open; otherwise
    // the standard context menu shows.
    if (LGetViewCommandId(this, LCommandKey::kRightClick) != kNoCommand && window && window->IsOpen()) {
        Send(LCommandKey::kRightClick);
        event->accept();
        return;
    }
    QTextEdit::contextMenuEvent(event);
}

LCocoaEditViewImpl* LGetEditViewImpl(LWindow* window, std::int64_t id) {
    // The control registered under the id is a scroll view, and the edit view is its document
    // view; any other kind of control gives null.
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control);
    return scroll ? dynamic_cast<LCocoaEditViewImpl*>(scroll->DocumentView()) : nullptr;
}
