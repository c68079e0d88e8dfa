/*
 * Gives the process one main-window undo owner, created on first use.
 */
#include "app/main/main_window_undo_owner.h"

LMainWindowUndoOwner& LGetMainWindowUndoOwner() {
    static LMainWindowUndoOwner owner;
    return owner;
}
