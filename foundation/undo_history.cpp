/*
 * Keeps command names in fixed buffers and both lists newest first; the history reads them by
 * index, with m_undoneCount marking where its undone front entries end.
 */
#include "foundation/undo_history.h"

#include <cstring>
#include <vector>

LUndoCommand::LUndoCommand(const char* name) {
    SetName(name);
}

void LUndoCommand::SetName(const char* name) {
    const std::size_t n = name ? strnlen(name, sizeof m_name - 1) : 0;
    if (n) std::memcpy(m_name, name, n);
    m_name[n] = 0;
}

void LUndoCommand::GetName(char* out) const {
    const std::size_t n = strnlen(m_name, sizeof m_name - 1);
    std::memcpy(out, m_name, n);
    out[n] = 0;
}

void LUndoCompound::Undo() {
    for (LUndoCommand& c : m_commands)
        c.Undo();
}

void LUndoCompound::Redo() {
    // The list runs newest first, so pointers are gathered and visited backwards.
    std::vector<LUndoCommand*> oldestFirst;
    for (LUndoCommand& c : m_commands)
        oldestFirst.push_back(&c);
    for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it)
        (*it)->Redo();
}

void LUndoCompound::Add(LPtr<LUndoCommand> command) {
    m_commands.PushFront(std::move(command));
}

void LUndoHistory::Undo() {
    // Example: with C, B, A (newest first) and none undone, Undo acts on index 0, which is C, and
    // the count becomes 1; Redo then lowers it to 0 and redoes index 0 again.
    LUndoCommand* c = GetUndoCommand();
    if (!c) return;
    c->Undo();
    ++m_undoneCount;
}

void LUndoHistory::Redo() {
    if (!CanRedo()) return;
    --m_undoneCount;
    if (LUndoCommand* c = GetAt(m_undoneCount)) c->Redo();
}

void LUndoHistory::DropUndone() {
    // Popping the front removes exactly the undone entries.
    for (; m_undoneCount > 0; --m_undoneCount)
        m_commands.PopFront();
}

void LUndoHistory::Add(LPtr<LUndoCommand> command) {
    if (!command) return;
    DropUndone();
    m_commands.PushFront(std::move(command));
}

void LUndoHistory::Clear() {
    m_commands.DeleteAll();
    m_undoneCount = 0;
}
