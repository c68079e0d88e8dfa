/*
 * An editable Qt combo box and the manager that holds its item operations. User actions on the box
 * go to the owning window at once as commands through LViewSendCommand. The box keeps its own
 * selection in m_selected, a persistent model index, apart from Qt's current index, so typed text
 * can leave nothing selected. The manager speaks in item indexes and turns them into rows, and
 * back, with LLogicalToRow and LRowToLogical. Every change of the rows runs through
 * changeRowsQuietly so the shown text and the selection survive it. EndEditing sends the
 * edit-ended command first and then has the manager append the typed text.
 */
#include "ui/controls/choices/combo_box.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QIcon>
#include <QLineEdit>
#include <QSignalBlocker>

#include "ui/controls/choices/pull_down.h"
#include "ui/controls/text/text_input.h"
#include "ui/controls/text/value_formatter.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/gui_image.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

// The data word lives under Qt::UserRole, which is the role QComboBox::insertItem gives its
// userData argument, so Insert and setItemData/getItemDataAtIndex meet in one place.
constexpr int kComboDataRole = Qt::UserRole;
// The two images are stored under roles of their own so that SetImages can set one and still
// rebuild the icon from both.
constexpr int kComboImageRole = Qt::UserRole + 1;
constexpr int kComboSelectedImageRole = Qt::UserRole + 2;

// Only an exact match counts, so a shorter or longer run of hyphens is an ordinary item.
bool IsComboSeparatorText(const QString& text) {
    return text == QLatin1String(kLComboSeparatorText);
}

}  // namespace

// ---- the box ---------------------------------------------------------------------------------

LCocoaComboBoxImpl::LCocoaComboBoxImpl(LWindow* window, QWidget* parent, const QRect& rect)
    : QComboBox(parent),
      m_window(window ? window->Anchor() : nullptr) {
    // This must come first: lineEdit() and completer() are null on a box that is not editable, and
    // the lines below use both.
    setEditable(true);
    // The box adds typed texts itself when editing ends (never twice).
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(false);
    // Inline completion fills in the rest of a matching item's text as selected characters after
    // the cursor.
    completer()->setCaseSensitivity(Qt::CaseSensitive);
    completer()->setCompletionMode(QCompleter::InlineCompletion);
    setGeometry(rect);
    // textEdited fires only for the user's typing, never for setText, so showSelection's text
    // changes send no command.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { OnTextEdited(); });
    // activated fires only for a choice the user makes, never for setCurrentIndex, which keeps the
    // program's own selections silent.
    connect(this, &QComboBox::activated, this, [this](int row) { OnActivated(row); });
    show();
}

LCocoaComboBoxImpl::~LCocoaComboBoxImpl() = default;

// The anchor is held by a QPointer, so this is null once the anchor is gone.
LWindow* LCocoaComboBoxImpl::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

void LCocoaComboBoxImpl::setID(std::int64_t id) {
    LSetViewTag(this, id);
}

// The box owns its manager; setting a new one destroys the previous one.
void LCocoaComboBoxImpl::setManager(std::unique_ptr<LCocoaComboBoxManager> manager) {
    m_manager = std::move(manager);
}

void LCocoaComboBoxImpl::setNumeric(bool numeric) {
    m_numeric = numeric;
    // The validator is parented to the line edit, so it lives as long as the editor does. Null
    // removes the digit check.
    lineEdit()->setValidator(numeric ? new LPositiveIntegersFormatter(lineEdit()) : nullptr);
}

QString LCocoaComboBoxImpl::prompt() const {
    return lineEdit()->placeholderText();
}

void LCocoaComboBoxImpl::setPrompt(const QString& prompt) {
    lineEdit()->setPlaceholderText(prompt);
}

void LCocoaComboBoxImpl::pasteTextOverSelection(const char* text) {
    QLineEdit* editor = lineEdit();
    // The start is taken before the insert because the insert replaces the selection and moves the
    // cursor behind the new text. Example: in "abcdef" with "cd" selected (start 2), pasting "XY"
    // gives "abXYef" with "XY" selected, from 2 for a length of 2.
    const int start = editor->hasSelectedText() ? editor->selectionStart() : editor->cursorPosition();
    const QString inserted = LCStringToNSString(text);
    editor->insert(inserted);
    editor->setSelection(start, static_cast<int>(inserted.size()));
}

void LCocoaComboBoxImpl::selectTextFromIndex(int first, int last) {
    // Qt keeps a line edit's selection while it has no focus, so the focus
    // need not move for it.
    lineEdit()->setSelection(first, last - first + 1);
}

void LCocoaComboBoxImpl::showSelection(int row, const QString& text) {
    // Blocking the box's signals keeps currentIndexChanged and its kin from reaching listeners
    // while the rows and text are set.
    const QSignalBlocker quiet(this);
    // A row out of range stores an invalid index, which selectedRow reads as -1.
    m_selected = QPersistentModelIndex(row >= 0 && row < count() ? model()->index(row, modelColumn()) : QModelIndex());
    // setCurrentIndex runs before setText because Qt puts the row's own text (or nothing) into the
    // editor, and the given text has to win.
    if (currentIndex() != row) setCurrentIndex(row);
    if (lineEdit()->text() != text) lineEdit()->setText(text);
}

void LCocoaComboBoxImpl::showPopup() {
    // The drop-down command can run window code that deletes the box, and the QPointer tells
    // whether it still exists. The command goes out before the list opens, so a handler can still
    // fill the list.
    QPointer<LCocoaComboBoxImpl> alive(this);
    if (m_manager) LViewSendCommand(llibWindow(), m_manager->dropdownCommand());
    if (alive) QComboBox::showPopup();
}

void LCocoaComboBoxImpl::focusOutEvent(QFocusEvent* event) {
    // The base handler runs first so Qt finishes its own focus handling before the command goes
    // out.
    QComboBox::focusOutEvent(event);
    // Opening the list is no end of editing (where the list is a window of
    // its own, the focus leaves for another window).
    if (event->reason() != Qt::PopupFocusReason && !view()->isVisible()) EndEditing();
}

void LCocoaComboBoxImpl::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || view()->isVisible()) {
        // Any other key, or Return while the list is open, is left to Qt; with the list open,
        // Return picks the highlighted item.
        QComboBox::keyPressEvent(event);
        return;
    }
    // Return ends the editing and leaves the typed text as it is: Qt would
    // also select an item of that text, but typed text is no choice. The
    // key goes on to the window (its default button).
    lineEdit()->deselect();
    EndEditing();
    event->ignore();
}

void LCocoaComboBoxImpl::OnTextEdited() {
    // Typing drops the selection even when the text matches an item.
    m_selected = QPersistentModelIndex();
    LViewSendCommand(llibWindow(), LGetViewCommandId(this, LCommandKey::kControl));
}

void LCocoaComboBoxImpl::OnActivated(int row) {
    // A separator row is never chosen and sends nothing.
    if (LIsSeparatorRow(this, row)) return;
    // Qt has already moved its current index; this records the row as the selection and shows its
    // text.
    showSelection(row, itemText(row));
    if (m_manager) LViewSendCommand(llibWindow(), m_manager->selectionChangeCommand());
}

void LCocoaComboBoxImpl::EndEditing() {
    QPointer<LCocoaComboBoxImpl> alive(this);
    // The edit-ended handler may destroy the box, and the manager with it, so the manager is
    // reached only if the box survived.
    LViewSendCommand(llibWindow(), LGetViewCommandId(this, LCommandKey::kEditEnded));
    if (alive && m_manager) m_manager->handleEndEditing();
}

// ---- the manager -------------------------------------------------------------------------------

LCocoaComboBoxManager::LCocoaComboBoxManager(LCocoaComboBoxImpl* box, LWindow* window)
    : m_box(box),
      m_window(window ? window->Anchor() : nullptr),
      m_dropdownCommand(kNoCommand) {}

LWindow* LCocoaComboBoxManager::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

int LCocoaComboBoxManager::addItem(const char* text) {
    return addItem(text, 0, -1, -1);
}

int LCocoaComboBoxManager::addItem(const char* text, std::uint64_t data) {
    return addItem(text, data, -1, -1);
}

int LCocoaComboBoxManager::addItem(const char* text, std::uint64_t data, int image, int selectedImage) {
    // Appending means inserting at the row count.
    return Insert(LCStringToNSString(text), m_box->count(), data, image, selectedImage);
}

int LCocoaComboBoxManager::insertItem(const char* text, int index) {
    return insertItem(text, index, 0, -1, -1);
}

int LCocoaComboBoxManager::insertItem(const char* text, int index, std::uint64_t data, int image, int selectedImage) {
    const QString item = LCStringToNSString(text);
    const int existing = FindRow(item);
    // An existing text answers its index even for a negative index, before that index is checked.
    if (existing >= 0) return LRowToLogical(m_box, existing);
    if (index < 0) return -1;
    // A negative row (index past the last item) appends.
    const int row = LLogicalToRow(m_box, index);
    return Insert(item, row < 0 ? m_box->count() : row, data, image, selectedImage);
}

int LCocoaComboBoxManager::Insert(const QString& text, int row, std::uint64_t data, int image, int selectedImage) {
    if (IsComboSeparatorText(text)) {
        // A separator is inserted only when the list has none. The answer is -1 either way.
        if (separatorCount() == 0) m_box->changeRowsQuietly([&] { m_box->insertSeparator(row); });
        return -1;
    }
    const int existing = FindRow(text);
    if (existing >= 0) return LRowToLogical(m_box, existing);
    // A box that is not extended still takes image index 0, but stores no image, because SetImages
    // runs only for extended boxes.
    if (!m_box->isExtended() && (image > 0 || selectedImage > 0)) return -1;
    m_box->changeRowsQuietly([&] { m_box->insertItem(row, text, QVariant::fromValue<qulonglong>(data)); });
    if (m_box->isExtended()) SetImages(row, image, selectedImage);
    // Example: with rows [a, separator, b], inserting c at row 3 answers item index 2.
    return LRowToLogical(m_box, row);
}

void LCocoaComboBoxManager::addSeparator() {
    addItem(kLComboSeparatorText);
}

void LCocoaComboBoxManager::deleteItemAtIndex(int index) {
    const int row = LLogicalToRow(m_box, index);
    // If the selected row is removed, its persistent index turns invalid, so nothing stays
    // selected.
    if (row >= 0) m_box->changeRowsQuietly([&] { m_box->removeItem(row); });
}

void LCocoaComboBoxManager::deleteAllItems() {
    m_box->changeRowsQuietly([&] { m_box->clear(); });
}

void LCocoaComboBoxManager::selectItemWithText(const char* text) {
    selectItemAtIndex(getItemWithText(text));
}

void LCocoaComboBoxManager::selectItemAtIndex(int index) {
    const int row = LLogicalToRow(m_box, index);
    if (row >= 0) m_box->showSelection(row, m_box->itemText(row));
}

int LCocoaComboBoxManager::getSelecteditem() const {
    return LRowToLogical(m_box, m_box->selectedRow());
}

char* LCocoaComboBoxManager::getCurrentText(char* buffer) const {
    // currentText is whatever the editor shows, typed or chosen.
    return LTextFieldGetText(m_box->currentText(), buffer, kLComboTextSize);
}

void LCocoaComboBoxManager::setCurrentText(const char* text) {
    // A text that is not the selected item's leaves nothing selected, as
    // typing does.
    const QString shown = LCStringToNSString(text);
    const int row = m_box->selectedRow();
    // Example: with item "abc" selected, setting "abc" keeps it selected, while setting "abd"
    // shows "abd" with no selection.
    m_box->showSelection(row >= 0 && m_box->itemText(row) == shown ? row : -1, shown);
}

char* LCocoaComboBoxManager::getItemText(char* buffer, int index, bool skipSeparators) const {
    // Without skipping, index is a raw row, and a separator row reads back as the separator text.
    const int row = skipSeparators ? LLogicalToRow(m_box, index) : index;
    QString text;
    if (row >= 0 && row < m_box->count())
        text = LIsSeparatorRow(m_box, row) ? QString(kLComboSeparatorText) : m_box->itemText(row);
    return LTextFieldGetText(text, buffer, kLComboTextSize);
}

void LCocoaComboBoxManager::setItemData(std::uint64_t data, int index) {
    const int row = LLogicalToRow(m_box, index);
    if (row >= 0) m_box->setItemData(row, QVariant::fromValue<qulonglong>(data), kComboDataRole);
}

std::uint64_t LCocoaComboBoxManager::getItemDataAtIndex(int index) const {
    const int row = LLogicalToRow(m_box, index);
    return row >= 0 ? m_box->itemData(row, kComboDataRole).toULongLong() : 0;
}

int LCocoaComboBoxManager::getItemWithText(const char* text) const {
    return LRowToLogical(m_box, FindRow(LCStringToNSString(text)));
}

int LCocoaComboBoxManager::FindRow(const QString& text) const {
    // A linear scan; separator rows are passed over so they never match a text.
    for (int row = 0; row < m_box->count(); ++row) {
        if (!LIsSeparatorRow(m_box, row) && m_box->itemText(row) == text) return row;
    }
    return -1;
}

int LCocoaComboBoxManager::getItemCount() const {
    return LLogicalCount(m_box);
}

int LCocoaComboBoxManager::separatorCount() const {
    // The rows minus the items; by Insert's rule this is 0 or 1.
    return m_box->count() - LLogicalCount(m_box);
}

void LCocoaComboBoxManager::reloadAndSelectItem(int index) {
    // An existing selection is left alone.
    if (getSelecteditem() < 0) selectItemAtIndex(index);
}

void LCocoaComboBoxManager::setImageForItem(int index, int image, int selectedImage) {
    const int row = LLogicalToRow(m_box, index);
    if (row >= 0) SetImages(row, image, selectedImage);
}

void LCocoaComboBoxManager::SetImages(int row, int image, int selectedImage) {
    // Without a list, nothing changes, not even the icon.
    if (!m_images || m_images->empty()) return;
    const auto count = static_cast<int>(m_images->size());
    // Each image is kept on its own; the icon shown is made of both.
    if (image >= 0 && image < count) m_box->setItemData(row, (*m_images)[image].Image(), kComboImageRole);
    if (selectedImage >= 0 && selectedImage < count)
        m_box->setItemData(row, (*m_images)[selectedImage].Image(), kComboSelectedImageRole);
    QIcon icon;
    const QImage normal = m_box->itemData(row, kComboImageRole).value<QImage>();
    const QImage selected = m_box->itemData(row, kComboSelectedImageRole).value<QImage>();
    if (!normal.isNull()) icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    if (!selected.isNull()) icon.addPixmap(QPixmap::fromImage(selected), QIcon::Selected);
    m_box->setItemIcon(row, icon);
}

std::uint32_t LCocoaComboBoxManager::selectionChangeCommand() const {
    // The selection command is stored on the box under the kCombo key, not in the manager.
    return LGetViewCommandId(m_box, LCommandKey::kCombo);
}

void LCocoaComboBoxManager::setSelectionChangeCommand(std::uint32_t command) {
    LSetViewCommandId(m_box, command, LCommandKey::kCombo);
}

void LCocoaComboBoxManager::handleEndEditing() {
    const QString text = m_box->currentText();
    // An empty text is never added, and a text already present is found by Insert and not added
    // twice.
    if (!text.isEmpty()) Insert(text, m_box->count(), 0, -1, -1);
}
