/*
 * Collects the local file paths of a drop, leaving out any path LPathFits rejects and naming it in
 * a message. It also builds the case-insensitively sorted list handed to drop handlers and the
 * drop-order list a window walks one path at a time.
 */
#include "ui/controls/drag_drop/dragged_files.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <strings.h>

#include "foundation/file_ops.h"
#include "foundation/result.h"

// view and flag are not read. Paths are appended to files, which is not cleared first.
LResult LCollectDraggedFiles(const QMimeData* data, QWidget* /*view*/, bool /*flag*/, LStringList& files,
                             std::string* refused) {
    if (refused) refused->clear();
    if (!data || !data->hasUrls()) {
        LFailText("Nothing that was dropped is a file.");
        if (refused) *refused = LFailureText();
        return kLFailed;
    }
    std::string tooLong;
    const auto urls = data->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        QByteArray path = url.toLocalFile().toUtf8();
        if (!LPathFits(path.constData())) {
            QByteArray name = QFileInfo(url.toLocalFile()).fileName().toUtf8();
            // Refused names read "a", "b": a comma comes before every name but the first.
            tooLong += tooLong.empty() ? "" : ", ";
            tooLong += '"';
            tooLong.append(name.constData(), static_cast<std::size_t>(name.size()));
            tooLong += '"';
            continue;
        }
        files.Add(path.constData());
    }
    const std::string notTaken =
        tooLong.empty() ? std::string() : "Not taken, because the path is longer than 259 bytes: " + tooLong + ".";
    if (refused) *refused = notTaken;
    // This counts the whole list, so paths already in files before the call also make it succeed.
    if (files.Count() == 0) {
        if (notTaken.empty()) {
            LFailText("Nothing that was dropped is a local file.");
            if (refused) *refused = LFailureText();
            return kLFailed;
        }
        return LFailText(notTaken.c_str());
    }
    return kLDone;
}

LDraggedFileList::LDraggedFileList(const LStringList& paths) {
    for (const char* path : paths)
        if (LPathFits(path)) m_paths.emplace_back(path);
    // stable_sort keeps paths that are equal ignoring case in their collected order.
    std::stable_sort(m_paths.begin(), m_paths.end(),
                     [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
}

LDropFileList::LDropFileList(const QMimeData* data, QWidget* view) {
    // A failed collection leaves the list empty; Current is then empty and NextIndex 0.
    if (LCollectDraggedFiles(data, view, false, m_paths) != kLDone) m_paths.Clear();
    m_fileCount = static_cast<std::size_t>(m_paths.Count());
    if (m_fileCount == 0) return;
    m_current = m_paths[0];
    m_nextIndex = 1;
}

void LDropFileList::Next() {
    ++m_nextIndex;
    // Past the end the index still grows but Current keeps the last path. With two paths, Next
    // gives index 2 and the second path; another Next gives 3 and no change.
    if (m_nextIndex <= m_fileCount) m_current = m_paths[m_nextIndex - 1];
}
