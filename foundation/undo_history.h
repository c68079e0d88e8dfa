// Undo history of a document (each dictation owns one).
//
// Every edit is an `LUndoCommand` that can undo and redo itself and carries
// the name shown in the Undo and Redo menu items. `LUndoCompound` groups
// several commands into one step. `LUndoHistory` is the per-document list,
// newest first, with a count of how many of its newest commands are undone:
// the undone commands are always the first entries of the list.
//
// Used on the thread that owns the document (the main thread); no lock.
// Commands are owned by the list that holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers.h"

class LUndoCommand {
public:
    // The name is copied, cut at 259 bytes.
    explicit LUndoCommand(const char* name = "");
    virtual ~LUndoCommand() = default;
    LUndoCommand(const LUndoCommand&) = delete;
    LUndoCommand& operator=(const LUndoCommand&) = delete;

    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // Copies the name (at most 259 bytes and a NUL) into a 260-byte buffer.
    virtual void GetName(char* out) const;
    // Empty in plain commands and compounds; the history drops its redo tail.
    virtual void DropUndone() {}

    const char* Name() const { return m_name; }
    void SetName(const char* name);

    LUndoCommand* next = nullptr;  // the next older command of the owning list
    std::uint8_t makerTag = 0;     // kept for the command's maker

private:
    char m_name[260] = {};
};

class LUndoCompound : public LUndoCommand {
public:
    explicit LUndoCompound(const char* name = "")
        : LUndoCommand(name) {}

    // Undoes every command, newest first.
    void Undo() override;
    // Redoes every command, oldest first.
    void Redo() override;

    // Adds a command as the newest one (takes ownership).
    virtual void Add(LPtr<LUndoCommand> command);

    std::size_t GetCount() const { return m_commands.GetCount(); }
    // The command at position i counted from the newest (0), or null.
    LUndoCommand* GetAt(std::size_t i) const { return m_commands.GetAt(i); }

protected:
    LList<LUndoCommand> m_commands;
    std::size_t m_undoneCount = 0;
};

class LUndoHistory : public LUndoCompound {
public:
    LUndoHistory() = default;

    // Undoes the newest command that is not undone yet; nothing when all are.
    void Undo() override;
    // Redoes the most recently undone command; nothing when none is undone.
    void Redo() override;
    // Deletes the undone commands (the redo tail).
    void DropUndone() override;
    // Adds a new edit as the newest command; the redo tail is dropped first,
    // since a new edit makes it unreachable.
    void Add(LPtr<LUndoCommand> command) override;
    // Deletes every command.
    void Clear();

    std::size_t GetUndoneCount() const { return m_undoneCount; }
    bool CanUndo() const { return GetCount() > m_undoneCount; }
    bool CanRedo() const { return m_undoneCount > 0; }
    // The command Undo or Redo would act on, or null (for the menu items' names).
    LUndoCommand* GetUndoCommand() const { return CanUndo() ? GetAt(m_undoneCount) : nullptr; }
    LUndoCommand* GetRedoCommand() const { return CanRedo() ? GetAt(m_undoneCount - 1) : nullptr; }
};
