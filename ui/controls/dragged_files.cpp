/*
 * Collects the local file paths of a drop and builds the sorted list drop handlers receive. The
 * collector returns a plain int: 0 when done, 2 when nothing was collected.
 */
#include "ui/controls/dragged_files.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <strings.h>

#include "foundation/file_ops.h"

int LCollectDraggedFiles(const QMimeData* data, QWidget* /*view*/, bool /*flag*/, LStringList& files,
                         std::string* refused) {
    if (refused) refused->clear();
    if (!data || !data->hasUrls()) {
        if (refused) *refused = "Nothing that was dropped is a file.";
        return 2;
    }
    std::string tooLong;
    const auto urls = data->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        QByteArray path = url.toLocalFile().toUtf8();
        if (!LPathFits(path.constData())) {
            QByteArray name = QFileInfo(url.toLocalFile()).fileName().toUtf8();
            tooLong += tooLong.empty() ? "" : ", ";
            // Each refused name is put in double quotes and separated from the one before by a
            // comma.
            tooLong += "\"" + std::string(name.constData(), static_cast<std::size_t>(name.size())) + "\"";
            continue;
        }
        files.Add(path.constData());
    }
    // The too-long message is set even when other files were taken, so the caller can report the
    // ones left out.
    if (refused && !tooLong.empty())
        *refused = "Not taken, because the path is longer than 259 bytes: " + tooLong + ".";
    if (files.Count() == 0) {
        // The empty-list message replaces it only when nothing was too long.
        if (refused && tooLong.empty()) *refused = "Nothing that was dropped is a local file.";
        return 2;
    }
    return 0;
}

LDraggedFileList::LDraggedFileList(const LStringList& paths) {
    for (const char* path : paths)
        if (LPathFits(path)) m_paths.emplace_back(path);
    // The order ignores case, and paths that tie keep their collected order.
    std::stable_sort(m_paths.begin(), m_paths.end(),
                     [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
}
