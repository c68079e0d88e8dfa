// Shared by the tests of the main window's dictation list, new dictations
// and sending: a fresh data folder with dictations on disk (their audio made
// by sox), the main window opened on it as the program opens it, the rows
// as the list shows them, and the record files as Python reads them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/main/start_test_support.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/support/refusing_folder.h"
#include "tests/support/test_support.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/window/cocoa_window.h"

namespace vd::test {

inline constexpr std::int64_t kListId = 100;
inline constexpr std::int64_t kNotesId = 151;

// 16-bit mono samples of a tone at the rate, made by sox.
inline std::vector<int16_t> SoxTone(double seconds, int rate, int frequency) {
    // sox reads a length of 0 as "for ever".
    if (seconds <= 0) return {};
    const ToolResult r =
        RunTool({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-",
                 "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int16_t> samples(r.out.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(r.out[2 * i]) | (static_cast<uint8_t>(r.out[2 * i + 1]) << 8));
    return samples;
}

struct MadeDictation {
    std::string record;
    uint32_t fileNumber = 0;
    std::vector<int16_t> samples;
};

// A dictation in the Current folder holding a sox tone.
inline MadeDictation MakeDictation(const char* name, uint8_t priority, const char* notes, double seconds = 1.0) {
    LDictation d;
    EXPECT_FALSE(d.IsEmpty()) << d.Result().Text();
    MadeDictation made;
    made.samples = SoxTone(seconds, static_cast<int>(d.header.sampleRate), 440);
    {
        LSoundSink sink;
        EXPECT_NE(d.InsertRecording(sink, 0, 0, nullptr), nullptr) << d.Result().Text();
        std::vector<int32_t> wide(made.samples.begin(), made.samples.end());
        // The program's sample scale is 16 bits shifted left by 4.
        for (int32_t& s : wide)
            s *= 16;
        sink->Write(wide.data(), static_cast<int64_t>(wide.size()));
    }
    d.UpdateDuration();
    d.header.priority = priority;
    d.SetNotes(notes);
    d.SetName(name);
    made.record = d.recordPath;
    made.fileNumber = d.header.fileNumber;
    return made;
}

// The record file as the independent Python reader sees it.
inline std::map<std::string, std::vector<std::string>> ReadRecord(const std::string& path) {
    const ToolResult r = RunTool({SystemPython(), VD_TEST_SOURCE_ROOT "/dictation/data/ddf_record.py", "read", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ParseKeyValueLines(r.out);
}

inline std::string RecordField(const std::string& path, const std::string& field) {
    if (field == "notes") {
        // The notes exactly as stored, line breaks included.
        const ToolResult r = RunTool({SystemPython(), "-c",
                                      "import sys\nsys.path.insert(0, sys.argv[1])\nimport ddf_record\n"
                                      "sys.stdout.write(ddf_record.read(sys.argv[2])['notes'])",
                                      VD_TEST_SOURCE_ROOT "/dictation/data", path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    const auto fields = ReadRecord(path);
    const auto it = fields.find(field);
    return it == fields.end() || it->second.empty() ? std::string() : it->second.front();
}

// The main window opened as the program opens it (the frame's set-up),
// shown and exposed; its quit ends nothing but the window (and, with the
// feedback done, opens no page and asks nothing). Null when it could not be
// opened or shown (the failure says which).
inline std::unique_ptr<MainDialog> OpenMainDialog() {
    PresetFeedbackDone();
    LInstallBubbleTips();
    LSetMainWindowTerminate([] {});
    static const char* const kArguments[] = {"vantrel-dictate"};
    auto dialog = std::make_unique<MainDialog>();
    if (!dialog->Init(1, kArguments)) {
        ADD_FAILURE() << "the main window's set-up failed";
        return nullptr;
    }
    if (!QTest::qWaitForWindowExposed(dialog->NativeWindow())) {
        ADD_FAILURE() << "waited for the main window to be exposed";
        return nullptr;
    }
    dialog->NativeWindow()->resize(900, 600);
    QTest::qWait(50);
    return dialog;
}

// Quits as the user does, then deletes the window object as the program
// does at its end. A question the quit asks with no MessageBoxAnswers there
// to answer it (a send still running as a test ends) fails the test at once
// and gets its safe answer; the window then quits as on a quit signal,
// asking nothing, rather than hold the test until its time-out.
inline void CloseMainDialog(std::unique_ptr<MainDialog>& dialog) {
    if (!dialog) return;
    if (dialog->IsOpen()) {
        QuestionsFailTheCleanUp questions;
        if (!dialog->QuitRequest() && questions.Asked() && dialog->IsOpen()) {
            dialog->SetUnattendedQuit(true);
            dialog->QuitRequest();
        }
    }
    dialog.reset();
    LSetMainWindowTerminate(nullptr);
}

inline std::string Cell(LWindow* w, int row, int column) {
    char text[260];
    return LListViewGetItemText(w, kListId, row, column, text);
}

// Row texts, column 0 of each row in list order.
inline std::vector<std::string> RowNames(LWindow* w) {
    std::vector<std::string> names;
    for (int row = 0; row < LListViewGetRowCount(w, kListId); ++row)
        names.push_back(Cell(w, row, 0));
    return names;
}

inline int RowNamed(LWindow* w, const std::string& name) {
    for (int row = 0; row < LListViewGetRowCount(w, kListId); ++row)
        if (Cell(w, row, 0) == name) return row;
    return -1;
}

inline bool FileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A click on the row as a user selects it.
inline void ClickRow(LWindow* w, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    LCocoaListViewImpl* view = LGetListViewImpl(w, kListId);
    ASSERT_TRUE(view);
    const QRect cell = view->visualRect(view->model()->index(row, 1));
    ASSERT_TRUE(cell.isValid()) << row;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    QTest::qWait(20);
}

// What a message box showed, its lines joined.
inline std::string Shown(const SeenMessageBox& box) {
    return box.title + "\n" + box.text;
}

// The window's bubble text while shown, else "".
inline std::string MainBubble(LWindow* w) {
    auto* tip = dynamic_cast<LCocoaTooltipImpl*>(w->GetBubbleTip().tip.get());
    return tip && tip->IsShown() ? tip->Text().toStdString() : std::string();
}

}  // namespace vd::test
