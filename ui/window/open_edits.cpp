#include "ui/window/open_edits.h"

#include <algorithm>
#include <vector>

#include "foundation/signal_object.h"

namespace {

std::vector<LOpenEdit*>& OpenEdits() {
    static std::vector<LOpenEdit*> edits;
    return edits;
}

}  // namespace

void LAddOpenEdit(LOpenEdit* edit) {
    if (!edit || !LIsMainThread() || LHasOpenEdit(edit)) return;
    OpenEdits().push_back(edit);
}

void LRemoveOpenEdit(LOpenEdit* edit) {
    std::vector<LOpenEdit*>& edits = OpenEdits();
    edits.erase(std::remove(edits.begin(), edits.end(), edit), edits.end());
}

bool LHasOpenEdit(const LOpenEdit* edit) {
    const std::vector<LOpenEdit*>& edits = OpenEdits();
    return std::find(edits.begin(), edits.end(), edit) != edits.end();
}

void LFinishOpenEdits() {
    if (!LIsMainThread()) return;
    // Each is taken off before it reports: a report may begin a box of its
    // own, which finds nothing left to end.
    const std::vector<LOpenEdit*> now = OpenEdits();
    for (LOpenEdit* edit : now) {
        if (!LHasOpenEdit(edit)) continue;
        LRemoveOpenEdit(edit);
        edit->FinishOpenEdit();
    }
}
