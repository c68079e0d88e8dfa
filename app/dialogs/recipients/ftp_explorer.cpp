/*
 * Runs an FTP browser dialog over a single control connection. It lists a remote folder, moves up
 * or into folders, downloads, views, renames and deletes items (folders recursively), and creates
 * folders. In select-folder mode only folders are listed, and OK writes the chosen path into the
 * caller's buffer. LFtpExplorerWindow is both the dialog and the task context the FTP calls wait
 * through, so each wait pumps events and ends when the window closes. m_path is the current remote
 * folder and m_entries the listed items, indexed by each row's data. m_busy blocks commands during
 * an exchange, and EnsureConnected reopens a dropped connection and re-enters m_path.
 */
#include "app/dialogs/recipients/ftp_explorer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/setting_value.h"
#include "app/dialogs/folder_settings.h"
#include "app/dialogs/preferences/options_dialog.h"
#include "app/tasks/recipient_tasks.h"
#include "foundation/child_process.h"
#include "foundation/file_ops.h"
#include "foundation/poll_set.h"
#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "net/ftp_client.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/controls/lists/list_view.h"
#include "ui/controls/text/text_input_dialog.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"
#include "ui/window/window_geometry.h"

namespace {

// Ids the list view sends on double-click, selection change and right click; OnCommand routes them
// together with the button and menu ids.
constexpr std::uint32_t kDoubleClickCommand = 4002;
constexpr std::uint32_t kSelectionCommand = 4010;
constexpr std::uint32_t kContextMenuCommand = 4011;
// The list's context menu.
enum : std::uint32_t {
    kMenuDownload = 1001,
    kMenuChangeFolder = 1002,
    kMenuNewFolder = 1003,
    kMenuRename = 1004,
    kMenuDelete = 1005,
    kMenuView = 1006,
};
constexpr const char* kTitle = "FTP Explorer";
// Listings of this many entries or more are shown in the server's order, unsorted.
constexpr std::size_t kSortLimit = 800;
constexpr int kWidth = 640;  // points
constexpr int kHeight = 440;

// Folders first, then names in byte order.
bool ListedBefore(const LFtpListEntry& a, const LFtpListEntry& b) {
    // A folder "zeta" lists before a file "alpha". Among names of one kind, byte order puts "B"
    // before "a".
    if (a.isFolder != b.isFolder) return a.isFolder;
    return std::strcmp(a.name, b.name) < 0;
}

bool HasLineBreak(const char* name) {
    // Names holding CR or LF are refused before they go into a command, because CRLF ends an FTP
    // command line.
    return std::strpbrk(name, "\r\n") != nullptr;
}

// The parent of a remote path: "/x" and anything without a parent give "/".
void ParentFolder(char* path) {
    std::size_t n = std::strlen(path);
    // A trailing separator is dropped first, except on a lone "/". Then the path is cut at its
    // last separator. "/a/b/" gives "/a", "/a" gives "/", and "docs" gives "/". Both '/' and '\'
    // count as separators.
    if (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = 0;
    char* slash = nullptr;
    for (char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') slash = p;
    if (!slash || slash == path)
        std::strcpy(path, "/");
    else
        *slash = 0;
}

class LFtpExplorerWindow : public LDialog, public LTaskContext {
public:
    // The pointers are stored, not copied, so server, user, password and folder must outlive the
    // window. folder is written on Select and must hold 260 bytes.
    LFtpExplorerWindow(const char* server, const char* user, const char* password, char* folder, int mode, bool secure,
                       bool secondConnection)
        : m_server(server),
          m_user(user),
          m_password(password),
          m_folder(folder),
          m_mode(mode),
          m_secure(secure),
          m_secondConnection(secondConnection) {
        // The start folder is the last fallback in List when neither m_path nor the server's
        // previous folder can be entered. An empty folder starts the browser at "/".
        std::snprintf(m_startFolder, sizeof m_startFolder, "%s", folder);
        std::snprintf(m_path, sizeof m_path, "%s", folder[0] ? folder : "/");
        // The timer repeats once started; Connect starts it.
        m_keepAlive.setSingleShot(false);
        QObject::connect(&m_keepAlive, &QTimer::timeout, [this] { KeepAlive(); });
    }
    ~LFtpExplorerWindow() override {
        // Stopped before Destroy so no keep-alive runs into a window being torn down.
        m_keepAlive.stop();
        Destroy();
    }

    bool Run(LWindow* parent) {
        OpenGenData page{};
        page.width = kWidth;
        page.height = kHeight;
        std::snprintf(page.title, sizeof page.title, "FTP Explorer - %s", m_server);
        page.closeBox = true;
        page.builder = &LFtpExplorerWindow::Build;
        if (!CreateFromTemplate(page)) return false;
        return DoModal(parent, parent ? kPlacementCenterOnParent : kPlacementCenterOnScreen);
    }

    // ---- task context: waits run the event loop and end when the window closes ----
    bool IsCancelled() override {
        // Pumping events keeps the window responsive during FTP work and lets a close be seen,
        // which cancels the task.
        LPumpPendingEvents();
        return !IsOpen();
    }
    LResult Sleep(std::uint32_t ms) override {
        // ms of UINT32_MAX waits without limit. A close ends the sleep as cancelled; a timeout is
        // a normal end.
        return LRunLoopWait(Closed(), ms != UINT32_MAX, ms) == kRunLoopWaitCondition ? kLCancelled : kLDone;
    }
    LResult WaitSignal(LSignalObject& signal, std::uint32_t ms) override {
        // A timeout is a failure. Otherwise a set signal is done even if the window also closed; a
        // close alone is cancelled.
        return LRunLoopWait([&] { return signal.IsSet() || !IsOpen(); }, ms != UINT32_MAX, ms) == kRunLoopWaitTimedOut
                   ? kLFailed
                   : (signal.IsSet() ? kLDone : kLCancelled);
    }
    LResult WaitPollSet(LPollSet& set, std::uint32_t ms) override {
        // Ready sockets mean done, a close means cancelled, and a timeout or error means failed.
        const int r = LWaitForAnySocketReadable(set, Closed(), ms != UINT32_MAX, ms);
        return r == kRunLoopWaitReady ? kLDone : r == kRunLoopWaitCondition ? kLCancelled : kLFailed;
    }
    void ReportMessage(const char* text) override {
        // Messages that arrive after the window closed are dropped.
        if (IsOpen()) Alert(text, kTitle);
    }
    void SetStatusText(const char* text, int line) override {
        if (line == 0 && IsOpen()) LSetStaticText(this, kFtpStatusId, text);
    }

    // ---- window ----------------------------------------------------------------------
    void OnCreate() override {
        // In points: the list scales them itself.
        LListStyle style;
        // The list sits under the button row, which ends at y 66. It is 290 high (440 - 150) and
        // ends at 366, above the status line at 376.
        LCreateListView(this, kFtpListId, style, 12, 76, kWidth - 24, kHeight - 150);
        // The column table ends with a null-name entry.
        static const LVColDynamicGlobal columns[] = {{"Name", 20, 0, true},
                                                     {"Size", 10, 1, false},
                                                     {"Type", 15, 0, false},
                                                     {"Date Modified ", 20, 0, false},
                                                     {nullptr, 0, 0, false}};
        LListViewAttachManagerEntry(this, kFtpListId, columns);
        LListViewSetDefaultText(this, kFtpListId, "There is no item in the list.");
        LListViewSetSelectionCommand(this, kFtpListId, kSelectionCommand);
        LListViewSetDoubleClickCommand(this, kFtpListId, kDoubleClickCommand);
        LSetControlRightClickCommand(this, kFtpListId, kContextMenuCommand);
        // Return in the list opens the selection; Command+U goes up a level.
        if (QWidget* list = LGetControl(RootView(), kFtpListId))
            for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
                auto* shortcut = new QShortcut(QKeySequence(key), list);
                // WidgetWithChildrenShortcut makes Return act only while the list has focus; other
                // controls keep their own Return handling.
                shortcut->setContext(Qt::WidgetWithChildrenShortcut);
                QObject::connect(shortcut, &QShortcut::activated, list, [this] { OnCommand(kFtpOpenId, 0); });
            }
        // Window-wide, so Up works wherever the focus is.
        auto* up = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_U), RootView());
        up->setContext(Qt::WindowShortcut);
        QObject::connect(up, &QShortcut::activated, RootView(), [this] { OnCommand(kFtpUpId, 0); });
        SetControlToolTipWithShortcut(
            kFtpListId, "List of files and subdirectories. Double-click to change directory or download.", nullptr, 0);
        SetControlToolTipWithShortcut(kFtpUpId, "Up to higher level (Command+U)", nullptr, 0);
        SetControlToolTipWithShortcut(kFtpNewFolderId, "Create new directory", nullptr, 0);
        LSetFocus(this, kFtpListId);
        UpdateControls();
        // Connect once the window is up.
        QTimer::singleShot(100, RootView(), [this] { Connect(); });
    }

    void UpdateControls() override {
        int folders = 0, files = 0;
        Count(folders, files);
        // Open works on files only (as a download) or on exactly one folder. Two files allow
        // Download; one folder with one file disables it.
        LEnableControl(this, kFtpOpenId, !m_busy && ((files > 0 && folders == 0) || (folders == 1 && files == 0)));
        const bool changeFolder = folders == 1 && files == 0;
        LSetButtonText(this, kFtpOpenId, changeFolder ? "Open Folder" : "Download");
        SetControlToolTipWithShortcut(kFtpOpenId, changeFolder ? "Change Directory (Enter)" : "Download File (Enter)",
                                      nullptr, 0);
        LEnableControl(this, kFtpViewId, !m_busy && files == 1 && folders == 0);
        LEnableControl(this, kFtpRenameId, !m_busy && files + folders == 1);
        LEnableControl(this, kFtpDeleteId, !m_busy && files + folders > 0);
        for (std::int64_t id : {kFtpUpId, kFtpNewFolderId, kFtpRefreshId})
            LEnableControl(this, id, !m_busy);
        // In select-folder mode, Select also needs a live connection.
        if (m_mode == kFtpExplorerSelectFolder) LEnableControl(this, kCommandOK, !m_busy && m_connected);
    }

    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        // While busy, only Cancel and selection changes get through. A command coming in from the
        // event loop an exchange pumps cannot start a second exchange, while the user can still
        // close.
        if (m_busy && command != kCommandCancel && command != kSelectionCommand) return;
        switch (command) {
        // The comma runs ParentFolder first, then lists the new path with error boxes.
        case kFtpUpId: ParentFolder(m_path), List(true); break;
        case kFtpNewFolderId:
        case kMenuNewFolder: CreateFolder(); break;
        case kFtpRefreshId: List(false); break;
        case kFtpViewId:
        case kMenuView: View(); break;
        case kFtpOpenId:
        case kMenuDownload:
        case kMenuChangeFolder:
        case kDoubleClickCommand: OpenSelection(); break;
        case kFtpRenameId:
        case kMenuRename: Rename(); break;
        case kFtpDeleteId:
        case kMenuDelete: Delete(); break;
        case kContextMenuCommand: ShowContextMenu(); break;
        case kSelectionCommand: ShowSelectionStatus(); break;
        default: LDialog::OnCommand(command, detail); return;
        }
        // Controls are refreshed after each handled command, unless that command closed the
        // window.
        if (IsOpen()) UpdateControls();
    }

    bool CanOK() override {
        if (m_mode != kFtpExplorerSelectFolder) return true;
        // One selected folder is entered first: its path is the server's.
        const std::vector<int> rows = SelectedRows();
        // A single selected folder is entered so Select returns that folder. Otherwise the current
        // folder is returned. A path too long to build, or a failed CWD, refuses OK.
        if (rows.size() == 1 && m_entries[rows[0]].isFolder) {
            char path[kLTextBufferSize];
            if (!Join(path, m_entries[rows[0]].name) || !Enter(path)) return false;
        }
        // The caller's buffer takes at most 259 characters of the path.
        std::snprintf(m_folder, 260, "%s", m_path);
        return true;
    }

    void OnDestroy() override {
        m_keepAlive.stop();
        // Closes the control connection as the window goes; the timer stops first so no PWD is
        // sent on it.
        m_connection.socket.Close();
    }

private:
    // Static because it is the template's builder. The window is this object, created by Run, so
    // its mode is readable.
    static void Build(LWindow* window, int, int, int) {
        auto* self = static_cast<LFtpExplorerWindow*>(window);
        LTextInputStyle readOnly;
        readOnly.readOnly = true;
        LCreateTextInput(window, kFtpPathId, &readOnly, 12, 12, kWidth - 24);
        static constexpr struct {
            std::int64_t id;
            const char* text;
        } kButtons[] = {
            {kFtpUpId, "Up"},     {kFtpNewFolderId, "New Folder"}, {kFtpRefreshId, "Refresh"}, {kFtpOpenId, "Download"},
            {kFtpViewId, "View"}, {kFtpRenameId, "Rename"},        {kFtpDeleteId, "Delete"}};
        // Seven buttons 84 wide on an 88 step, from x 12 to 624, inside the 628 the path field
        // spans.
        int x = 12;
        for (const auto& button : kButtons) {
            LCreatePushButton(window, button.id, button.text, nullptr, x, 42, 84, 24);
            x += 88;
        }
        LCreateStaticText(window, kFtpStatusId, "", nullptr, 12, kHeight - 64, kWidth - 140, 21);
        LCreateStaticText(window, kFtpConnectedId, "Disconnected", nullptr, kWidth - 120, kHeight - 64, 108, 21);
        // Select mode gets a Select button. Browse mode has only Cancel, renamed Close, so closing
        // is the one way out.
        if (self->m_mode == kFtpExplorerSelectFolder) {
            LCreateOKButtonWithText(window, kWidth - 224, kHeight - 36, 100, "Select");
            LCreateCancelButton(window, kWidth - 112, kHeight - 36, 100);
        } else {
            LCreateCancelButton(window, kWidth - 112, kHeight - 36, 100);
            LSetButtonText(window, kCommandCancel, "Close");
        }
    }

    LWaitCondition Closed() {
        // Shared by the waits: true once the window has closed.
        return [this] { return !IsOpen(); };
    }

    void Alert(const char* text, const char* title) {
        LMessageBox box(RootView(), text, title);
        box.SetButtons("Continue", nullptr, nullptr);
        box.Run();
    }

    void SetConnected(bool on) {
        m_connected = on;
        LSetStaticText(this, kFtpConnectedId, on ? "Connected" : "Disconnected");
    }

    bool LogOn() {
        LFtpLogonSettings settings;
        settings.connection = &m_connection;
        std::snprintf(settings.host, sizeof settings.host, "%s", m_server);
        std::snprintf(settings.user, sizeof settings.user, "%s", m_user);
        // The password is copied into the logon settings and zeroed there after the task, whatever
        // the result.
        std::snprintf(settings.password, sizeof settings.password, "%s", m_password);
        settings.useTls = m_secure;
        LFtpConnectTask task(settings);
        task.Run(RootView());
        std::memset(settings.password, 0, sizeof settings.password);
        SetConnected(task.Result() == kLDone);
        return m_connected;
    }

    void Connect() {
        if (!IsOpen()) return;
        // A failed logon closes the whole window by posting Cancel.
        if (!LogOn()) {
            PostCommand(kCommandCancel);
            return;
        }
        // The first keep-alive comes after 40 s. KeepAlive sets a 30 s interval each time, so
        // later ones come every 30 s.
        m_keepAlive.start(40000);
        List(true);
    }

    // A closed connection is opened again and the current path entered.
    bool EnsureConnected() {
        // A socket still open is trusted as is. A reopened one must get back into m_path, and
        // failing that shows a bubble over the list.
        if (m_connection.socket.IsOpen()) return true;
        if (!LogOn()) return false;
        if (!Enter(m_path)) {
            ShowBubbleTip(GetBubbleTip(), kFtpListId, "The selected item is not a directory, please select a new item.",
                          2, "Cannot Open Directory");
            return false;
        }
        return true;
    }

    void KeepAlive() {
        // Skipped while busy so this PWD never interleaves with another exchange. m_busy is set
        // around it, so commands arriving during it are dropped.
        m_keepAlive.setInterval(30000);
        if (m_busy || !IsOpen()) return;
        int code = 0;
        char text[kLTextBufferSize];
        m_busy = true;
        const bool alive = LFtpCommandExpect(*this, m_connection, "PWD\r\n", &code, text) == kLDone;
        m_busy = false;
        // A failed PWD sets the Connected label from whether the socket is still open.
        if (IsOpen() && !alive) SetConnected(m_connection.socket.IsOpen());
    }

    // CWD (when a path is given) and PWD; the server's answer becomes the path.
    bool Enter(const char* path) {
        if (HasLineBreak(path) || !IsOpen()) return false;
        SetStatusTextF(0, "Changing directory to %s", path);
        int code = 0;
        char text[kLTextBufferSize];
        // An empty path skips CWD, so only PWD refreshes m_path.
        if (path[0]) {
            char command[kLTextBufferSize + 8];
            std::snprintf(command, sizeof command, "CWD %s\r\n", path);
            if (LFtpCommandExpect(*this, m_connection, command, &code, text) != kLDone) return false;
        }
        if (LFtpCommandExpect(*this, m_connection, "PWD\r\n", &code, text) != kLDone) return false;
        // The path is the text between the first two double quotes of the PWD reply, so '257
        // "/pub/x" is current' gives /pub/x. The copy stops at 259 characters to fit m_path.
        const char* open = std::strchr(text, '"');
        const char* close = open ? std::strchr(open + 1, '"') : nullptr;
        if (!close) return false;
        std::snprintf(m_path, sizeof m_path, "%.*s", static_cast<int>(std::min<std::ptrdiff_t>(close - open - 1, 259)),
                      open + 1);
        return true;
    }

    void List(bool errorBoxes) {
        if (!IsOpen() || !EnsureConnected()) return;
        m_busy = true;
        UpdateControls();
        char before[kLTextBufferSize] = {};
        // Records where the server is now, to return there if m_path cannot be entered.
        LFtpGetCurrentDir(m_connection, before);
        if (!Enter(m_path) && IsOpen()) {
            if (errorBoxes) {
                char text[kLTextBufferSize + 64];
                std::snprintf(text, sizeof text, "Unable to change to the directory \"%s\".", m_path);
                Alert(text, "FTP Explorer - Change Directory");
            }
            // Falls back to the earlier folder, then the start folder. m_path ends as whatever the
            // last PWD reported.
            if (!Enter(before)) Enter(m_startFolder);
        }
        if (!IsOpen()) return;
        LSetControlText(this, kFtpPathId, m_path);
        LListViewDeleteAllRows(this, kFtpListId);
        // Rows and entries are cleared together, so row data indexes stay in step with m_entries.
        m_entries.clear();
        // A folder shows at most the listing's default bound of entries
        // (kLFtpListingMaxLines): each row holds a kilobyte of entry twice
        // over, some 44 MB at the most.
        LVector<LFtpListEntry> listed;
        LFtpListingBound bound;
        const int result = LFtpListDirectory(listed, *this, m_connection, "*", &bound);
        if (!IsOpen()) return;
        // A cut is reported only for a listing that succeeded.
        m_listingCut = result == kLDone && bound.cut;
        m_entries.reserve(listed.GetCount());
        for (const LFtpListEntry& entry : listed) {
            // "." and ".." are dropped; select-folder mode also drops files.
            if (!std::strcmp(entry.name, ".") || !std::strcmp(entry.name, "..")) continue;
            if (m_mode == kFtpExplorerSelectFolder && !entry.isFolder) continue;
            m_entries.push_back(entry);
        }
        if (m_entries.size() < kSortLimit) std::stable_sort(m_entries.begin(), m_entries.end(), ListedBefore);
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            AddRow(m_entries[i], i);
        // The failure box shows only with error boxes on and only when the connection's
        // failureTold flag is set.
        if (result != kLDone && errorBoxes && m_connection.failureTold) Alert(LFailureText(), kTitle);
        ShowCount();
        // Selecting row 0 sends the selection command, whose status shows the row's details in
        // place of the count.
        if (!m_entries.empty()) LListViewSelectRow(this, kFtpListId, 0);
        // A cut stays in view over the first row's details.
        if (m_listingCut) ShowCount();
        LSetFocus(this, kFtpListId);
        // Busy is cleared only after listing and selection, so no command runs on a half-filled
        // list.
        m_busy = false;
        UpdateControls();
    }

    void AddRow(const LFtpListEntry& entry, std::size_t index) {
        // The entry's index is stored as row data, so the row maps back to its entry.
        const int row = LListViewAddRow(this, kFtpListId, entry.name, -1, index);
        char text[64] = {};
        // Folders leave the size column empty.
        if (!entry.isFolder) LFormatByteSize(entry.size, text);
        LListViewSetItemText(this, kFtpListId, row, 1, text);
        LListViewSetItemText(this, kFtpListId, row, 2,
                             entry.isLink     ? "Symbolic Link"
                             : entry.isFolder ? "Folder"
                                              : "File");
        text[0] = 0;
        // A date shows only when the entry has one with a year above zero, as a four-digit year
        // and zero-padded two-digit month, day, hour and minute.
        if (entry.hasDate && entry.year > 0)
            std::snprintf(text, sizeof text, "%.4d/%.2d/%.2d %.2d:%.2d", entry.year, entry.month, entry.day, entry.hour,
                          entry.minute);
        LListViewSetItemText(this, kFtpListId, row, 3, text);
    }

    // The selection's commands, enabled by what is selected; the item that
    // Return would run is the marked default.
    void ShowContextMenu() {
        int folders = 0, files = 0;
        Count(folders, files);
        LPopupMenu menu;
        menu.Create(this, kTitle);
        menu.AddItem(kMenuDownload, "Download File (Enter)");
        menu.AddItem(kMenuView, "View or Open File");
        menu.AddItem(kMenuChangeFolder, "Change Directory (Enter)");
        menu.AddSeparator();
        menu.AddItem(kMenuNewFolder, "Create new directory");
        menu.AddItem(kMenuRename, "Rename");
        menu.AddItem(kMenuDelete, "Delete");
        const bool oneFolder = folders == 1 && files == 0;
        menu.EnableItem(kMenuDownload, files > 0 && folders == 0);
        menu.EnableItem(kMenuView, files == 1 && folders == 0);
        menu.EnableItem(kMenuChangeFolder, oneFolder);
        menu.EnableItem(kMenuRename, folders + files == 1);
        menu.EnableItem(kMenuDelete, folders + files > 0);
        // The default action is found by matching its text to the item Return would run.
        const QString marked = oneFolder ? "Change Directory (Enter)" : "Download File (Enter)";
        if (auto* qmenu = qobject_cast<QMenu*>(menu.Menu()))
            for (QAction* action : qmenu->actions())
                if (action->text() == marked) qmenu->setDefaultAction(action);
        menu.TrackAtMouse(this, false);
    }

    std::vector<int> SelectedRows() {
        std::vector<int> rows;
        const int count = LListViewGetRowCount(this, kFtpListId);
        for (int row = 0; row < count; ++row)
            if (LListViewIsRowSelected(this, kFtpListId, row)) {
                // Row data outside m_entries is skipped, so no stale row reads past the vector.
                const std::uint64_t index = LListViewGetRowData(this, kFtpListId, row);
                if (index < m_entries.size()) rows.push_back(static_cast<int>(index));
            }
        return rows;
    }

    void Count(int& folders, int& files) {
        // Each selected row counts once, as a folder or as a file.
        for (int index : SelectedRows())
            (m_entries[index].isFolder ? folders : files)++;
    }

    // How many objects the folder lists, or that its listing was cut.
    void ShowCount() {
        const int count = static_cast<int>(m_entries.size());
        // A cut listing says so instead of giving a plain count.
        if (m_listingCut)
            SetStatusTextF(0, "The listing was cut at %d objects: the folder holds more than can be shown.", count);
        else
            SetStatusTextF(0, "%d objects", count);
    }

    void ShowSelectionStatus() {
        const std::vector<int> rows = SelectedRows();
        if (rows.empty()) {
            ShowCount();
        } else if (rows.size() == 1 && !m_entries[rows[0]].isFolder) {
            char size[64];
            LFormatByteSize(m_entries[rows[0]].size, size);
            char date[64];
            LListViewGetItemText(this, kFtpListId, LListViewFindRowByData(this, kFtpListId, rows[0]), 3, date);
            SetStatusTextF(0, "Date Modified: %s Size: %s", date, size);
        } else {
            SetStatusTextF(0, "%d objects selected", static_cast<int>(rows.size()));
        }
    }

    // The path of a name in the current folder; false (never a cut path)
    // when it does not fit.
    bool Join(char (&out)[kLTextBufferSize], const char* name) {
        const std::size_t n = std::strlen(m_path);
        // A slash is added only when the path does not end in one: "/" with "a" gives "/a", and
        // "/pub" with "a" gives "/pub/a". A result that does not fit the buffer returns false.
        const int length = std::snprintf(out, sizeof out, "%s%s%s", m_path, n && m_path[n - 1] == '/' ? "" : "/", name);
        return length >= 0 && static_cast<std::size_t>(length) < sizeof out;
    }

    void OpenSelection() {
        const std::vector<int> rows = SelectedRows();
        if (rows.size() == 1 && (m_entries[rows[0]].isFolder || m_entries[rows[0]].isLink)) {
            const LFtpListEntry& entry = m_entries[rows[0]];
            std::string name = entry.name;
            // A link's name is its text before "->", with trailing spaces trimmed: "docs ->
            // /srv/docs" becomes "docs".
            if (entry.isLink) {
                name = name.substr(0, name.find("->"));
                while (!name.empty() && name.back() == ' ')
                    name.pop_back();
            }
            char path[kLTextBufferSize];
            if (!Join(path, name.c_str())) return;
            char saved[kLTextBufferSize];
            std::memcpy(saved, m_path, sizeof saved);
            // m_path becomes the target first, because List enters m_path itself. A folder goes
            // straight to List. A link is entered first to test that it leads to a folder.
            std::snprintf(m_path, sizeof m_path, "%s", path);
            if (entry.isFolder || EnsureConnected()) {
                if (entry.isFolder || Enter(path)) {
                    List(true);
                    return;
                }
            }
            // A link that cannot be entered gets the old path back. Download then skips it,
            // because links are never fetched.
            std::memcpy(m_path, saved, sizeof saved);
        }
        // Select-folder mode never downloads.
        if (m_mode == kFtpExplorerSelectFolder) return;
        Download(rows);
    }

    // The local file for a remote name in the folder; false when the name
    // leaves nothing usable.
    static bool LocalPathFor(const char* folder, const char* remote, char* path) {
        char name[260];
        // The remote name is made valid as a local file name. "." and ".." are refused so the path
        // never names the folder itself or its parent, and a path of 260 bytes or more is refused.
        if (!LMakeValidFileName(remote, name) || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
        return std::snprintf(path, 260, "%s/%s", folder, name) < 260;
    }

    void Download(const std::vector<int>& rows) {
        std::vector<int> files;
        for (int index : rows)
            if (!m_entries[index].isFolder && !m_entries[index].isLink) files.push_back(index);
        if (files.empty()) return;
        const bool single = files.size() == 1;
        char folder[260];
        char documents[260];
        LGetDocumentsFolder(documents);
        // The save folder defaults to the Documents folder.
        kLSaveAsFolder.ReadOr(documents, folder);
        char overwrite[kLSettingsTextSize] = {};
        // True when an overwrite answer is stored: "1" overwrites, anything else skips existing
        // files.
        bool remembered = kLFtpAlwaysOverwrite.Read(overwrite);
        bool first = true;   // no file fetched yet
        bool asked = false;  // the folder was chosen
        for (int index : files) {
            const LFtpListEntry& entry = m_entries[index];
            char local[260];
            // One file gets a save panel for its name and place. Several files get one folder
            // panel, on the first file. Cancelling either ends the whole download.
            if (single) {
                if (!LocalPathFor(folder, entry.name, local)) continue;
                if (!LChooseFileToSave(RootView(), local, "Save File As...", folder, nullptr, nullptr)) return;
            } else if (!asked && !LChooseFolderPanel(RootView(), folder, "Save Files to...", true, nullptr)) {
                return;
            }
            // The folder is stored once per run, for the next download.
            if (!asked) kLSaveAsFolder.Write(folder);
            asked = true;
            if (!single && !LocalPathFor(folder, entry.name, local)) continue;
            if (LFileExists(local)) {
                if (remembered) {
                    if (std::strcmp(overwrite, "1") != 0) continue;
                } else {
                    char question[600];
                    std::snprintf(question, sizeof question,
                                  " %s\n\nThe file already exists. Do you want to overwrite it?", local);
                    bool remember = false;
                    const int answer = LAskWithCheckBox(RootView(), question, kTitle, "Remember this choice", remember,
                                                        "Overwrite - Overwrite File", "Don't Overwrite", "Cancel");
                    // Button 2 (Cancel) stops the whole download; button 1 overwrites; any other
                    // answer skips this file.
                    if (answer == kMessageBoxButton2) return;  // Cancel
                    const bool yes = answer == kMessageBoxButton1;
                    if (remember) {
                        kLFtpAlwaysOverwrite.Write(yes ? "1" : "0");
                        std::strcpy(overwrite, yes ? "1" : "0");
                        remembered = true;
                    }
                    if (!yes) continue;
                }
            }
            // Before the first fetch, KeepAlive's PWD probes the connection.
            if (first) KeepAlive();
            first = false;
            if (!EnsureConnected()) return;
            const int result = Fetch(entry.name, local);
            // A cancel or a closed window stops the rest of the files.
            if (result == kLCancelled || !IsOpen()) return;
            // Only a single download reports failure. With several files a failed one is passed
            // over.
            if (result != kLDone && single)
                Alert("Unable to download file.\n\nCheck you have permission to download files with this FTP user "
                      "account.",
                      "FTP Explorer - View File");
            if (result == kLDone && single) {
                LMessageBox box(RootView(), "Do you want to open the file now?", "FTP Explorer - Open File");
                box.SetButtons("Open", "Don't Open", nullptr);
                if (box.Run() == kMessageBoxButton1) OpenLocal(local);
            }
        }
    }

    LResult Fetch(const char* remote, const char* local) {
        // A name with a line break is failed without sending it to the server.
        if (HasLineBreak(remote)) return kLFailed;
        LFtpDownloadRequest request;
        request.connection = &m_connection;
        std::snprintf(request.remoteName, sizeof request.remoteName, "%s", remote);
        std::snprintf(request.localPath, sizeof request.localPath, "%s", local);
        // Busy for the whole transfer, so commands pumped during it are dropped.
        m_busy = true;
        LFtpDownloadTask task(request);
        task.Run(RootView());
        m_busy = false;
        return task.Result();
    }

    // Opens a downloaded file with the desktop's program for it; programs
    // and desktop entries are never started this way.
    void OpenLocal(const char* path) {
        struct stat info {};
        const char* dot = std::strrchr(path, '.');
        // Refuses anything that is not a regular file, any file with an execute bit for user,
        // group or other (0111), and names ending in .desktop in any letter case.
        if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) ||
            (dot && !strcasecmp(dot, ".desktop"))) {
            Alert("This file is a program or a desktop entry and is not opened.", kTitle);
            return;
        }
        // xdg-open is started detached, so the window does not wait for the program it opens.
        if (!LSpawnDetached({"xdg-open", path})) Alert(LFailureText(), kTitle);
    }

    void View() {
        const std::vector<int> rows = SelectedRows();
        if (rows.size() != 1 || m_entries[rows[0]].isFolder || !EnsureConnected()) return;
        char cache[260];
        LGetCachesFolder(cache);
        char folder[260];
        // Viewed files go in an ftp-view folder under the caches folder. mkdir's result is not
        // checked, so an existing folder is reused.
        if (std::snprintf(folder, sizeof folder, "%s/ftp-view", cache) >= static_cast<int>(sizeof folder)) return;
        mkdir(folder, 0700);
        char local[260];
        if (!LocalPathFor(folder, m_entries[rows[0]].name, local)) return;
        const int result = Fetch(m_entries[rows[0]].name, local);
        if (!IsOpen() || result == kLCancelled) return;
        if (result != kLDone) {
            Alert("Unable to download file for viewing.\n\nCheck you have permission to download files with this FTP "
                  "user account.",
                  "FTP Explorer - View File");
            // After a failed view the socket is closed. List then reconnects through
            // EnsureConnected and reloads the folder.
            m_connection.socket.Close();
            List(false);
            return;
        }
        LMessageBox box(RootView(), "Do you want to open the file now?", "FTP Explorer - Open File");
        box.SetButtons("Open", "Don't Open", nullptr);
        if (box.Run() == kMessageBoxButton1) OpenLocal(local);
    }

    bool SimpleCommand(const char* verb, const char* name) {
        if (HasLineBreak(name)) return false;
        char command[kLTextBufferSize + 8];
        // The name is relative to the server's current folder.
        std::snprintf(command, sizeof command, "%s %s\r\n", verb, name);
        int code = 0;
        char text[kLTextBufferSize];
        return LFtpCommandExpect(*this, m_connection, command, &code, text) == kLDone;
    }

    // Deletes a folder's contents depth-first, then the folder.
    bool DeleteFolder(const char* path) {
        SetStatusText("Checking subfolders...", 0);
        char saved[kLTextBufferSize];
        std::memcpy(saved, m_path, sizeof saved);
        // A folder that cannot be entered fails at once, before anything inside it is touched.
        if (!Enter(path)) return false;
        LVector<LFtpListEntry> listed;
        const bool listedOk = LFtpListDirectory(listed, *this, m_connection, "*") == kLDone;
        bool ok = listedOk;
        char inner[kLTextBufferSize];
        std::memcpy(inner, m_path, sizeof inner);
        for (const LFtpListEntry& entry : listed) {
            if (!ok || !IsOpen()) break;
            if (!std::strcmp(entry.name, ".") || !std::strcmp(entry.name, "..")) continue;
            SetStatusTextF(0, "Deleting %s/%s", inner, entry.name);
            char child[kLTextBufferSize];
            const int length =
                std::snprintf(child, sizeof child, "%s/%s", std::strcmp(inner, "/") ? inner : "", entry.name);
            if (length < 0 || length >= static_cast<int>(sizeof child)) {
                ok = false;
                break;
            }
            // Files are deleted by name within the entered folder, subfolders by absolute path
            // through recursion. The loop stops at the first failure.
            ok = entry.isFolder ? DeleteFolder(child) : SimpleCommand("DELE", entry.name);
            if (entry.isFolder) ok = ok && Enter(inner);
        }
        // Puts back the caller's m_path and re-enters it, so the server's folder matches m_path
        // again.
        std::memcpy(m_path, saved, sizeof saved);
        Enter(m_path);
        // RMD is sent only when every child went.
        return ok && SimpleCommand("RMD", path);
    }

    void Delete() {
        const std::vector<int> rows = SelectedRows();
        if (rows.empty()) return;
        LMessageBox box(RootView(), "Are you sure you want to delete the selected file(s) or directory(s)?",
                        "FTP Explorer - Confirm Delete");
        box.SetButtons("Delete", "Don't Delete", nullptr);
        if (box.Run() != kMessageBoxButton1 || !EnsureConnected()) return;
        m_busy = true;
        for (int index : rows) {
            const LFtpListEntry entry = m_entries[index];
            char path[kLTextBufferSize];
            if (!Join(path, entry.name)) break;
            // A kind the server would not tell is guessed from the name; a
            // refusal is retried as the other kind.
            bool folder = entry.isFolder;
            // With no type from the server, a name without a dot is guessed to be a folder:
            // "backup" is a folder, "notes.txt" a file.
            if (!entry.hasType && !entry.isFolder) folder = std::strchr(entry.name, '.') == nullptr;
            bool ok = folder ? DeleteFolder(path) : SimpleCommand("DELE", entry.name);
            // The other kind is tried only when the server gave no type.
            if (!ok && IsOpen() && !entry.hasType) ok = folder ? SimpleCommand("DELE", entry.name) : DeleteFolder(path);
            if (!IsOpen()) return;
            if (!ok) {
                char text[kLTextBufferSize + 64];
                std::snprintf(text, sizeof text,
                              folder ? "Unable to delete directory \"%s\"." : "Unable to delete file \"%s\".",
                              entry.name);
                Alert(text, folder ? "FTP Explorer - Delete Directory" : "FTP Explorer - Delete File");
                // Stops at the first failed item after its alert.
                break;
            }
        }
        m_busy = false;
        // Relists whatever happened, with busy cleared so List runs.
        List(false);
    }

    void CreateFolder() {
        char name[260] = {};
        if (LRunTextInputDialog(name, "Create new directory", this, "Name of the new directory:", nullptr) !=
            kCommandOK)
            return;
        // An empty name or a lone "/" is ignored.
        if (name[0] == 0 || !std::strcmp(name, "/") || !EnsureConnected()) return;
        char command[kLTextBufferSize + 8];
        std::snprintf(command, sizeof command, "MKD %s\r\n", name);
        int code = 0;
        char text[kLTextBufferSize];
        // A name with a line break fails without anything being sent.
        const int result = HasLineBreak(name) ? kLFailed : LFtpCommand(*this, m_connection, command, &code, text);
        if (!IsOpen()) return;
        // Replies 200–399 count as success, and code 521 also gives no alert.
        if (!(result == kLDone && code >= 200 && code <= 399) && code != 521)
            Alert("Create directory failed.\r\n\r\nDirectory already exists or you do not have permission to create "
                  "directories with this FTP user account.",
                  "FTP Explorer - Create Directory");
        List(false);
    }

    void Rename() {
        const std::vector<int> rows = SelectedRows();
        if (rows.size() != 1) return;
        const std::string old = m_entries[rows[0]].name;
        char name[260];
        std::snprintf(name, sizeof name, "%s", old.c_str());
        if (LRunTextInputDialog(name, "Rename", this, "New name:", nullptr) != kCommandOK) return;
        // An empty or unchanged name does nothing.
        if (name[0] == 0 || old == name || !EnsureConnected()) return;
        const bool ok = LFtpRename(*this, m_connection, old.c_str(), name) == kLDone;
        if (!IsOpen()) return;
        if (!ok)
            Alert("Rename file failed.\r\n\r\nCheck you have permission to rename files with this FTP user account.",
                  "FTP Explorer - Rename File");
        List(false);
    }

    const char* m_server;
    const char* m_user;
    const char* m_password;
    // The caller's buffer for the selected folder, 260 bytes.
    char* m_folder;
    int m_mode;
    bool m_secure;
    bool m_secondConnection;
    char m_startFolder[kLTextBufferSize] = {};
    // The current remote folder as last reported by PWD.
    char m_path[kLTextBufferSize] = {};
    LFtpConnection m_connection;
    // Indexed by each list row's data.
    std::vector<LFtpListEntry> m_entries;
    // The server listed more than a listing may bring (net/ftp_client.h).
    bool m_listingCut = false;
    // True while a server exchange runs. OnCommand then drops all commands but Cancel and
    // selection changes.
    bool m_busy = false;
    // Set by SetConnected, which also updates the label.
    bool m_connected = false;
    QTimer m_keepAlive;
};

}  // namespace

// True when the dialog ends with OK (Select in select-folder mode), after folder has been written.
bool LRunFtpExplorer(LWindow* parent, const char* server, const char* user, const char* password, char* folder,
                     int mode, bool secure, bool secondConnection) {
    LFtpExplorerWindow window(server, user, password, folder, mode, secure, secondConnection);
    return window.Run(parent);
}
