// The FTP Explorer: a modal window that browses a recipient's FTP server on
// its own control connection: lists a remote folder (folders first, then by
// name; a listing cut at its bound, net/ftp_client.h, shows what was read
// and says so in the status line), moves up and into folders, downloads and
// views files, renames and deletes files and folders, and creates folders.
// From the FTP method page it runs in folder-selection mode (folders only,
// a "Select" button) and hands back the folder the user picked.
//
// Names from the server are outside input: a downloaded file gets its local
// name only through the received-name sanitiser (foundation/file_ops.h), so
// nothing lands outside the chosen folder; names holding CR or LF are never
// sent; while one operation runs no other command reaches the connection.
// Network waits run the event loop (the window's progress tasks and its own
// task context). Main thread only.
#pragma once

#include <cstdint>

class LWindow;

enum : int { kFtpExplorerBrowse = 0, kFtpExplorerSelectFolder = 1 };

// Control ids of the window.
enum : std::int64_t {
    kFtpPathId = 104,
    kFtpUpId = 106,
    kFtpNewFolderId = 107,
    kFtpListId = 108,
    kFtpRefreshId = 109,
    kFtpViewId = 111,
    kFtpOpenId = 112,
    kFtpRenameId = 113,
    kFtpDeleteId = 114,
    kFtpStatusId = 120,
    kFtpConnectedId = 121,
};

// Runs the window over parent. folder (260 bytes) is the start folder and,
// in selection mode, receives the chosen one. true when closed with
// OK/"Select"; false when cancelled or the log-on failed.
bool LRunFtpExplorer(LWindow* parent, const char* server, const char* user, const char* password, char* folder,
                     int mode, bool secure, bool secondConnection);
