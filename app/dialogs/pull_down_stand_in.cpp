/*
 * Backs each pull-down list with a QComboBox placed in the window's root view and tagged with the
 * caller's id. Every later call finds the box again by that id through List, so callers keep no
 * pointer. A user's choice sends the id to the window as a command. Each item can carry a 64-bit
 * value stored as its item data. A missing window or id makes a call do nothing or give -1, 0 or
 * empty text.
 */
#include "app/dialogs/pull_down_stand_in.h"

#include <QComboBox>

#include <cstdio>

#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

// Null when the window is null, or when no control has this id or the control is not a QComboBox;
// qobject_cast then yields null.
QComboBox* List(LWindow* window, std::int64_t id) {
    return window ? qobject_cast<QComboBox*>(LGetControl(window->RootView(), id)) : nullptr;
}

}  // namespace

QComboBox* LCreatePullDownList(LWindow* window, std::int64_t id, int x, int y, int w, int h) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    auto* list = new QComboBox(root);
    list->setGeometry(x, y, w, h + 3);
    LSetViewTag(list, id);
    // activated fires only on a user's choice, even when the same item is picked again;
    // setCurrentIndex calls below never send the command. With the box as the context, the
    // connection goes away with the box.
    QObject::connect(list, &QComboBox::activated, list,
                     [window, id] { LViewSendCommand(window, static_cast<std::uint32_t>(id)); });
    list->show();
    return list;
}

int LPullDownListAddItem(LWindow* window, std::int64_t id, const char* text) {
    return LPullDownListAddItemWithData(window, id, text, 0);
}

int LPullDownListAddItemWithData(LWindow* window, std::int64_t id, const char* text, std::int64_t data) {
    QComboBox* list = List(window, id);
    if (!list) return -1;
    // QComboBox makes the first item added to an empty box current. Resetting to -1 keeps a new
    // list unselected until a pick or a Select call.
    const bool first = list->count() == 0;
    list->addItem(QString::fromUtf8(text), QVariant::fromValue<qlonglong>(data));
    if (first) list->setCurrentIndex(-1);
    // addItem appends, so this is the new item's index: the third item added returns 2.
    return list->count() - 1;
}

void LPullDownListAddItems(LWindow* window, std::int64_t id, const char* const* texts) {
    // Stops at the first null pointer; a null array adds nothing. Every item gets data 0.
    for (; texts && *texts; ++texts)
        LPullDownListAddItem(window, id, *texts);
}

void LPullDownListDeleteAll(LWindow* window, std::int64_t id) {
    if (QComboBox* list = List(window, id)) list->clear();
}

void LPullDownListSelectIndex(LWindow* window, std::int64_t id, int index) {
    // An index past the last item clears the selection rather than keeping the old one.
    if (QComboBox* list = List(window, id)) list->setCurrentIndex(index < list->count() ? index : -1);
}

int LPullDownListGetSelectedIndex(LWindow* window, std::int64_t id) {
    QComboBox* list = List(window, id);
    return list ? list->currentIndex() : -1;
}

char* LPullDownListGetSelectedText(LWindow* window, std::int64_t id, char* buffer) {
    QComboBox* list = List(window, id);
    // buffer must hold at least 260 bytes; longer text is cut to 259 bytes. The temporary byte
    // array lives to the end of the statement, so constData stays valid for snprintf.
    std::snprintf(buffer, 260, "%s", list ? list->currentText().toUtf8().constData() : "");
    return buffer;
}

void LPullDownListSelectByText(LWindow* window, std::int64_t id, const char* text) {
    QComboBox* list = List(window, id);
    if (!list) return;
    const int index = list->findText(QString::fromUtf8(text), Qt::MatchExactly);
    // Text that matches no item selects the first item, or nothing when the list is empty.
    list->setCurrentIndex(index >= 0 ? index : (list->count() > 0 ? 0 : -1));
}

std::int64_t LPullDownListGetItemData(LWindow* window, std::int64_t id, int index) {
    QComboBox* list = List(window, id);
    // A missing list or out-of-range index returns 0, the same value an item added without data
    // carries.
    if (!list || index < 0 || index >= list->count()) return 0;
    return list->itemData(index).toLongLong();
}

int LPullDownListFindData(LWindow* window, std::int64_t id, std::int64_t data) {
    QComboBox* list = List(window, id);
    // findData returns the first item whose data equals the value, or -1.
    return list ? list->findData(QVariant::fromValue<qlonglong>(data)) : -1;
}
