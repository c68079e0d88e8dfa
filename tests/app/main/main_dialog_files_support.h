// Shared by the tests of saving, loading and attachments in the main window:
// the file panels answered as a user answers them (the folder chosen, the
// names typed, the button pressed), and the rows and record files of the
// Current folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <dirent.h>

#include <deque>
#include <string>
#include <vector>

#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "dictation/sending/sendable_file_builder.h"
#include "foundation/task_context.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/ui/controls/file_panel_test_support.h"

namespace vd::test {

// Answers each file panel that comes up, in turn: with a folder and a name
// typed into its field (several names as "a" "b"), or cancels it when the
// answer's name is empty. Keeps each panel's title.
class FilePanelAnswers {
public:
    struct Answer {
        std::string folder;
        std::string name;
    };
    explicit FilePanelAnswers(std::deque<Answer> answers)
        : m_answers(std::move(answers)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    std::vector<std::string> titles;

private:
    void Poll() {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || panel == m_last || !panel->isVisible()) return;
        m_last = panel;
        titles.push_back(panel->windowTitle().toStdString());
        if (m_answers.empty()) {
            ADD_FAILURE() << "an unexpected panel \"" << titles.back() << "\"";
            QTimer::singleShot(0, panel, [panel] { panel->reject(); });
            return;
        }
        const Answer answer = m_answers.front();
        m_answers.pop_front();
        QTimer::singleShot(0, panel, [panel, answer] {
            if (answer.name.empty()) return panel->reject();
            panel->setDirectory(QString::fromStdString(answer.folder));
            TypeAndAccept(panel, QString::fromStdString(answer.name));
        });
    }

    QTimer m_timer;
    QPointer<QFileDialog> m_last;
    std::deque<Answer> m_answers;
};

// The record files ("*.ddf") of the Current folder.
inline std::vector<std::string> RecordFiles() {
    std::vector<std::string> found;
    DIR* dir = opendir(LGetCurrentFolder());
    if (!dir) return found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ddf") found.push_back(name);
    }
    closedir(dir);
    return found;
}

// The duration column of the row.
inline std::string DurationOf(LWindow* w, const std::string& name) {
    const int row = RowNamed(w, name);
    return row < 0 ? std::string("(no row)") : Cell(w, row, 3);
}

// A sox tone file: sox's options before the file name, seconds (never 0).
inline void SoxFile(const std::string& path, const std::vector<std::string>& options, double seconds) {
    std::vector<std::string> argv = {"sox", "-n"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    for (const char* word : {"synth"})
        argv.push_back(word);
    argv.push_back(std::to_string(seconds));
    argv.push_back("sine");
    argv.push_back("440");
    const ToolResult r = RunTool(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// A container at path that the program enciphered for the first recipient
// with the key ("Secret Letter", one second of tone); no dictation is left
// in the Current folder.
inline void MakeEncipheredContainer(const std::string& path, const char* key) {
    ASSERT_TRUE(LRecipientWriteSecret("SendTo1", "EncryptionKey", key));
    LSettingsWrite("SendTo1", "IsUsed", "1");
    const MadeDictation made = MakeDictation("Secret Letter", 50, "confidential", 1.0);
    LDictation source(made.record.c_str());
    source.header.recipient = 0;
    LDctSaveRequest request;
    request.dictation = &source;
    std::snprintf(request.outputPath, sizeof request.outputPath, "%s", path.c_str());
    LDefaultTaskContext context;
    ASSERT_EQ(LSaveDictationAsDct(context, request), kLDone);
    ASSERT_TRUE(source.DeleteFiles());
}

}  // namespace vd::test
