/*
 * Implements LDropTarget. It attaches to a view, chooses the drag's flavour in BeginDrag, and
 * builds the drop data that PerformDrop hands to the subclass's OnDrop.
 */
#include "ui/controls/drag_drop/drop_target.h"

#include <QMimeData>

#include "foundation/result.h"

LDropTarget::~LDropTarget() {
    Detach();
}

void LDropTarget::Attach(LWindow* window, LCocoaViewBase* view) {
    Detach();
    m_window = window;
    m_view = view;
    if (view) view->setDropTarget(this);
}

void LDropTarget::Detach() {
    // The view's pointer is cleared only while it still names this target, so a target that has
    // since taken the view keeps it.
    if (m_view && m_view->dropTarget() == this) m_view->setDropTarget(nullptr);
    m_view = nullptr;
    m_window = nullptr;
}

bool LDropTarget::FindFlavour(const QMimeData* data) {
    m_flavour = 0;
    if (!data) return false;
    const auto formats = data->formats();
    for (const QString& format : formats) {
        std::uint32_t flavour = LFlavourOfMimeType(format);
        // Formats are tried in the data's order. Unknown ones (0) and the files flavour are
        // skipped; files come only from collection in BeginDrag.
        if (flavour != 0 && flavour != kFlavourFiles && CanAccept(flavour)) {
            m_flavour = flavour;
            return true;
        }
    }
    return false;
}

bool LDropTarget::BeginDrag(const QMimeData* data) {
    Reset();
    if (!FindFlavour(data)) {
        if (LCollectDraggedFiles(data, m_view, false, m_files, &m_refused) != kLDone) {
            m_files.Clear();
            return false;
        }
        m_flavour = kFlavourFiles;
    }
    // For files this asks CanAccept(kFlavourFiles). A refusal returns false but leaves the flavour
    // and the paths set.
    return CanAccept(m_flavour);
}

bool LDropTarget::PerformDrop(const QMimeData* data, int x, int y) {
    LDropData dropped;
    if (m_flavour != kFlavourFiles) {
        dropped.bytes = data ? data->data(LFlavourMimeType(m_flavour)) : QByteArray();
        if (dropped.bytes.isEmpty()) return false;
        return OnDrop(m_flavour, x, y, dropped);
    }
    if (m_files.Count() == 0 && LCollectDraggedFiles(data, m_view, false, m_files, &m_refused) != kLDone) return false;
    LDraggedFileList list(m_files);
    // list lives only for this call, so OnDrop must not keep the pointer.
    dropped.files = &list;
    return OnDrop(m_flavour, x, y, dropped);
}

void LDropTarget::Reset() {
    m_flavour = 0;
    m_files.Clear();
    m_refused.clear();
}
