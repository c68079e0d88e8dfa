// LDropTarget: the record behind a view's drop target, for drags that start
// inside the program. It looks for the first flavour of the drag that the
// target accepts, else collects the dragged files as the 'hfs ' flavour,
// and on a drop hands the flavour's bytes, or the sorted file list, to
// OnDrop. Subclasses say which flavours they take and what a drop does.
//
// Main thread only. The owner clears it from its view before it goes.
#pragma once

#include <QByteArray>
#include <QPointer>

#include <cstdint>
#include <string>

#include "foundation/growable_string.h"
#include "ui/controls/drag_drop/dragged_files.h"
#include "ui/window/view_base.h"

// What a drop hands over: the bytes of a flavour, or the files of 'hfs '.
struct LDropData {
    QByteArray bytes;
    const LDraggedFileList* files = nullptr;
};

class LDropTarget : public LDropTargetEvents {
public:
    LDropTarget() = default;
    virtual ~LDropTarget();
    LDropTarget(const LDropTarget&) = delete;
    LDropTarget& operator=(const LDropTarget&) = delete;

    void Attach(LWindow* window, LCocoaViewBase* view);
    void Detach();

    virtual bool CanAccept(std::uint32_t flavour) = 0;
    virtual bool OnDrop(std::uint32_t flavour, int x, int y, const LDropData& data) = 0;

    // The drag's first flavour that CanAccept takes, stored; false when none.
    bool FindFlavour(const QMimeData* data);
    std::uint32_t Flavour() const { return m_flavour; }
    const LStringList& FilePaths() const { return m_files; }
    // Why dragged files were left out (paths over the limit), else empty.
    const std::string& Refused() const { return m_refused; }

    bool BeginDrag(const QMimeData* data) override;
    bool PerformDrop(const QMimeData* data, int x, int y) override;
    void Reset() override;

    LWindow* Window() const { return m_window; }

private:
    LWindow* m_window = nullptr;
    QPointer<LCocoaViewBase> m_view;
    std::uint32_t m_flavour = 0;
    LStringList m_files;
    std::string m_refused;
};
