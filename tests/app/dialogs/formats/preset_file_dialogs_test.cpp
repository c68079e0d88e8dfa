// The preset file panels as a user meets them: the title, the folder the
// panel starts in, a name typed and the panel's own button pressed, and the
// folder remembered for the next time.
#include "app/dialogs/formats/preset_file_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "foundation/file_ops.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/dialog_test_support.h"
#include "tests/ui/controls/file_panel_test_support.h"

namespace {

// What the panel showed when it first came up, filled in before the user's action runs.
struct PanelSeen {
    std::string title;
    std::string directory;
};

// On the panel once it is up: note what it shows, then act as the user.
void WhenPanelShows(PanelSeen& seen, std::function<void(QFileDialog*)> act) {
    // A parentless timer polls every 20 ms for the active modal widget. Ticks are skipped until it
    // is an exposed QFileDialog; then the timer stops and deletes itself, so the action runs once.
    // seen is held by reference and must outlive the panel's run.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || !QTest::qWaitForWindowExposed(panel)) return;
        timer->stop();
        timer->deleteLater();
        // Title and folder are read before act, which may move the panel to another folder.
        seen.title = panel->windowTitle().toStdString();
        seen.directory = panel->directory().absolutePath().toStdString();
        act(panel);
    });
    timer->start();
}

// Goes to the folder and accepts the name typed there.
void TypeAndAccept(QFileDialog* panel, const QString& folder, const QString& name) {
    // The panel is moved to the folder first, so the accepted name lands in that folder.
    panel->setDirectory(folder);
    vd::test::TypeAndAccept(panel, name);
}

std::string Setting(const char* name) {
    // An absent setting reads as the empty default.
    char value[kLPathSize] = {};
    LSettingsRead("Settings", name, "", value);
    return value;
}

class PresetFileDialogs : public vd::test::DialogTest {};

TEST_F(PresetFileDialogs, save_starts_in_its_folder_and_remembers_the_one_chosen) {
    const std::string start = vd::test::MakeTempDir("presets");
    const std::string chosen = vd::test::MakeTempDir("chosen");
    // The save panel must open in the folder stored under AUPresetsFolder.
    ASSERT_TRUE(LSettingsWrite("Settings", "AUPresetsFolder", start.c_str()));
    PanelSeen seen;
    WhenPanelShows(seen, [&](QFileDialog* panel) {
        TypeAndAccept(panel, QString::fromStdString(chosen), QStringLiteral("Slow Echo.aupreset"));
    });
    // path goes in holding the suggested name and comes back holding the full path chosen.
    char path[kLPathSize] = "Slow Echo";
    ASSERT_TRUE(LRunSavePresetDialog(m_main.get(), path));
    EXPECT_EQ(seen.title, "Save Preset(s)");
    EXPECT_EQ(seen.directory, start);
    EXPECT_EQ(std::string(path), chosen + "/Slow Echo.aupreset");
    // The chosen folder replaces the stored one for the next save.
    EXPECT_EQ(Setting("AUPresetsFolder"), chosen);
}

TEST_F(PresetFileDialogs, import_starts_in_documents_and_a_cancel_changes_nothing) {
    char documents[kLPathSize];
    LGetUserDomainFolder(documents, kLFolderDocuments, "Documents");
    PanelSeen seen;
    // With no stored import folder the panel starts in Documents; a reject returns false, leaves
    // path empty and stores no folder.
    WhenPanelShows(seen, [](QFileDialog* panel) { panel->reject(); });
    char path[kLPathSize] = "";
    EXPECT_FALSE(LRunImportPresetDialog(m_main.get(), path));
    EXPECT_EQ(seen.title, "Import a Preset");
    EXPECT_EQ(seen.directory, std::string(documents));
    EXPECT_STREQ(path, "");
    EXPECT_EQ(Setting("AUPresetImportFolder"), "");

    const std::string folder = vd::test::MakeTempDir("import");
    vd::test::WriteFileBytes(folder + "/Warm.aupreset", "<plist/>");
    // seen is reused here. This second panel is accepted in a new folder holding a preset file,
    // and that folder is then stored for the next import.
    WhenPanelShows(seen, [&](QFileDialog* panel) {
        TypeAndAccept(panel, QString::fromStdString(folder), QStringLiteral("Warm.aupreset"));
    });
    ASSERT_TRUE(LRunImportPresetDialog(m_main.get(), path));
    EXPECT_EQ(std::string(path), folder + "/Warm.aupreset");
    EXPECT_EQ(Setting("AUPresetImportFolder"), folder);
}

}  // namespace
