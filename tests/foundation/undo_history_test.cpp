// Undo and redo order, compound steps and the redo tail, on a table of edit
// sequences against a document whose state the commands change.
#include "foundation/undo_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A document that is a string; each edit appends one letter. The journal
// records what was undone and redone, in order ("-b" undo b, "+b" redo b).
struct Doc {
    std::string text;
    std::vector<std::string> journal;
};

class AppendLetter : public LUndoCommand {
public:
    AppendLetter(Doc& doc, char letter, int* liveCount)
        : LUndoCommand(std::string(1, letter).c_str()),
          m_doc(doc),
          m_letter(letter),
          m_live(liveCount) {
        m_doc.text += m_letter;
        if (m_live) ++*m_live;
    }
    ~AppendLetter() override {
        if (m_live) --*m_live;
    }
    void Undo() override {
        EXPECT_FALSE(m_doc.text.empty());
        EXPECT_EQ(m_doc.text.back(), m_letter) << "undo out of order";
        m_doc.text.pop_back();
        m_doc.journal.push_back(std::string("-") + m_letter);
    }
    void Redo() override {
        m_doc.text += m_letter;
        m_doc.journal.push_back(std::string("+") + m_letter);
    }

private:
    Doc& m_doc;
    char m_letter;
    int* m_live;
};

std::string NameOf(const LUndoCommand* c) {
    if (!c) return "(none)";
    char name[260];
    c->GetName(name);
    return name;
}

// Steps: a lower-case letter edits (appends it), 'U' undoes, 'R' redoes,
// 'D' drops the redo tail, 'C' clears.
struct Case {
    const char* steps;
    const char* text;      // the document afterwards
    const char* journal;   // undo/redo calls, in order, joined by blanks
    std::size_t count;     // commands held
    std::size_t undone;    // of them undone
    const char* undoName;  // what the Undo menu item would name
    const char* redoName;
};

const Case kCases[] = {
    {"abc", "abc", "", 3, 0, "c", "(none)"},
    {"abcUUU", "", "-c -b -a", 3, 3, "(none)", "a"},
    {"abcUUUU", "", "-c -b -a", 3, 3, "(none)", "a"},
    {"abcUUR", "ab", "-c -b +b", 3, 1, "b", "c"},
    {"abcUURR", "abc", "-c -b +b +c", 3, 0, "c", "(none)"},
    {"abcUURRR", "abc", "-c -b +b +c", 3, 0, "c", "(none)"},
    {"abcUUD", "a", "-c -b", 1, 0, "a", "(none)"},
    {"abcUUDR", "a", "-c -b", 1, 0, "a", "(none)"},
    {"abcUUDU", "", "-c -b -a", 1, 1, "(none)", "a"},
    // A new edit drops the redo tail.
    {"abcUUx", "ax", "-c -b", 2, 0, "x", "(none)"},
    {"abcUUxUR", "ax", "-c -b -x +x", 2, 0, "x", "(none)"},
    {"R", "", "", 0, 0, "(none)", "(none)"},
    {"U", "", "", 0, 0, "(none)", "(none)"},
    {"abUC", "a", "-b", 0, 0, "(none)", "(none)"},
    {"abCcU", "ab", "-c", 1, 1, "(none)", "c"},
};

TEST(UndoHistory, edit_sequences) {
    for (const Case& c : kCases) {
        Doc doc;
        int live = 0;
        {
            LUndoHistory history;
            for (const char* s = c.steps; *s; ++s) {
                switch (*s) {
                case 'U': history.Undo(); break;
                case 'R': history.Redo(); break;
                case 'D': history.DropUndone(); break;
                case 'C': history.Clear(); break;
                default: history.Add(std::make_unique<AppendLetter>(doc, *s, &live)); break;
                }
            }
            std::string journal;
            for (const auto& j : doc.journal)
                journal += (journal.empty() ? "" : " ") + j;
            EXPECT_EQ(doc.text, c.text) << c.steps;
            EXPECT_EQ(journal, c.journal) << c.steps;
            EXPECT_EQ(history.GetCount(), c.count) << c.steps;
            EXPECT_EQ(history.GetUndoneCount(), c.undone) << c.steps;
            EXPECT_EQ(NameOf(history.GetUndoCommand()), c.undoName) << c.steps;
            EXPECT_EQ(NameOf(history.GetRedoCommand()), c.redoName) << c.steps;
            // Dropped and cleared commands are deleted at once.
            EXPECT_EQ(live, static_cast<int>(c.count)) << c.steps;
        }
        EXPECT_EQ(live, 0) << c.steps << ": the history deletes its commands";
    }
}

TEST(UndoHistory, get_at_counts_from_the_newest) {
    Doc doc;
    LUndoHistory history;
    for (char ch : {'a', 'b', 'c'})
        history.Add(std::make_unique<AppendLetter>(doc, ch, nullptr));
    EXPECT_EQ(NameOf(history.GetAt(0)), "c");
    EXPECT_EQ(NameOf(history.GetAt(2)), "a");
    EXPECT_EQ(history.GetAt(3), nullptr);
}

TEST(UndoHistory, a_compound_undoes_newest_first_and_redoes_oldest_first) {
    Doc doc;
    int live = 0;
    {
        LUndoHistory history;
        history.Add(std::make_unique<AppendLetter>(doc, 'x', &live));
        auto step = std::make_unique<LUndoCompound>("Insert Recording");
        step->Add(std::make_unique<AppendLetter>(doc, 'a', &live));
        step->Add(std::make_unique<AppendLetter>(doc, 'b', &live));
        history.Add(std::move(step));
        EXPECT_EQ(NameOf(history.GetUndoCommand()), "Insert Recording");

        history.Undo();
        EXPECT_EQ(doc.text, "x");
        history.Redo();
        EXPECT_EQ(doc.text, "xab");
        history.Undo();
        history.Undo();
        EXPECT_EQ(doc.text, "");
        EXPECT_EQ(doc.journal, (std::vector<std::string>{"-b", "-a", "+a", "+b", "-b", "-a", "-x"}));
        history.Redo();
        history.DropUndone();
        EXPECT_EQ(live, 1) << "dropping the compound deletes what it holds";
    }
    EXPECT_EQ(live, 0);
}

TEST(UndoHistory, names_are_cut_at_259_bytes) {
    Doc doc;
    const std::string longName(400, 'n');
    LUndoCompound c(longName.c_str());
    char out[260];
    c.GetName(out);
    EXPECT_EQ(std::strlen(out), 259u);
    LUndoCompound unnamed(nullptr);
    unnamed.GetName(out);
    EXPECT_STREQ(out, "");
}

}  // namespace
