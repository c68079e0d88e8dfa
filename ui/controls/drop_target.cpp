/*
 * Implements LDropTarget with trailing-underscore members. It attaches to and detaches from a
 * view, picks a flavour when a drag begins, and on a drop hands bytes or a sorted file list to
 * OnDrop.
 */
#include "ui/controls/drop_target.h"

#include <QMimeData>

LDropTarget::~LDropTarget()
{
    Detach();
}

void LDropTarget::Attach(LWindow* window, LCocoaViewBase* view)
{
    // Any earlier attachment is cleared first, so the target points at one view at a time.
    Detach();
    window_ = window;
    view_ = view;
    if (view)
        view->setDropTarget(this);
}

void LDropTarget::Detach()
{
    if (view_ && view_->dropTarget() == this)
        view_->setDropTarget(nullptr);
    view_ = nullptr;
    window_ = nullptr;
}

bool LDropTarget::FindFlavour(const QMimeData* data)
{
    flavour_ = 0;
    if (!data)
        return false;
    const auto formats = data->formats();
    for (const QString& format : formats) {
        std::uint32_t flavour = LFlavourOfMimeType(format);
        if (flavour != 0 && flavour != kFlavourFiles && CanAccept(flavour)) {
            flavour_ = flavour;
            return true;
        }
    }
    return false;
}

bool LDropTarget::BeginDrag(const QMimeData* data)
{
    Reset();
    if (!FindFlavour(data)) {
        // Any result but 0 means no file was collected, and the drag is refused.
        if (LCollectDraggedFiles(data, view_, false, files_, &refused_) != 0) {
            files_.Clear();
            return false;
        }
        flavour_ = kFlavourFiles;
    }
    return CanAccept(flavour_);
}

bool LDropTarget::PerformDrop(const QMimeData* data, int x, int y)
{
    LDropData dropped;
    if (flavour_ != kFlavourFiles) {
        // The bytes are read under the MIME type of the flavour chosen in BeginDrag. No bytes
        // means no drop.
        dropped.bytes = data ? data->data(LFlavourMimeType(flavour_)) : QByteArray();
        if (dropped.bytes.isEmpty())
            return false;
        return OnDrop(flavour_, x, y, dropped);
    }
    // Paths are collected again only if none were kept from BeginDrag.
    if (files_.Count() == 0 && LCollectDraggedFiles(data, view_, false, files_, &refused_) != 0)
        return false;
    LDraggedFileList list(files_);
    dropped.files = &list;
    return OnDrop(flavour_, x, y, dropped);
}

void LDropTarget::Reset()
{
    flavour_ = 0;
    files_.Clear();
    refused_.clear();
}
