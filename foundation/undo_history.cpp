#include "foundation/undo_history.h"

#include <cstring>
#include <vector>

LUndoCommand::LUndoCommand(const char* name) { SetName(name); }

void LUndoCommand::SetName(const char* name) {
    const std::size_t n = name ? strnlen(name, sizeof name_ - 1) : 0;
    if (n) std::memcpy(name_, name, n);
    name_[n] = 0;
}

void LUndoCommand::GetName(char* out) const {
    const std::size_t n = strnlen(name_, sizeof name_ - 1);
    std::memcpy(out, name_, n);
    out[n] = 0;
}

void LUndoCompound::Undo() {
    for (LUndoCommand& c : commands_) c.Undo();
}

void LUndoCompound::Redo() {
    std::vector<LUndoCommand*> oldestFirst;
    for (LUndoCommand& c : commands_) oldestFirst.push_back(&c);
    for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) (*it)->Redo();
}

void LUndoCompound::Add(LPtr<LUndoCommand> command) { commands_.PushFront(std::move(command)); }

void LUndoHistory::Undo() {
    LUndoCommand* c = GetUndoCommand();
    if (!c) return;
    c->Undo();
    ++undoneCount_;
}

void LUndoHistory::Redo() {
    if (!CanRedo()) return;
    --undoneCount_;
    if (LUndoCommand* c = GetAt(undoneCount_)) c->Redo();
}

void LUndoHistory::DropUndone() {
    for (; undoneCount_ > 0; --undoneCount_) commands_.PopFront();
}

void LUndoHistory::Add(LPtr<LUndoCommand> command) {
    if (!command) return;
    DropUndone();
    commands_.PushFront(std::move(command));
}

void LUndoHistory::Clear() {
    commands_.DeleteAll();
    undoneCount_ = 0;
}
