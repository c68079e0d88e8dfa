// Shared by the outline, tree and click tests: a shown, active window that
// records its commands, with an outline view (control 40) of text rows.
#pragma once

#include <QHeaderView>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/window/window_test_support.h"
#include "ui/controls/lists/outline_view.h"

namespace vd::test {

constexpr std::int64_t kOutlineId = 40;

class CommandWindow : public LWindow {
public:
    ~CommandWindow() override { Destroy(); }
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        commands.push_back(command);
        LWindow::OnCommand(command, detail);
    }
    std::vector<std::uint32_t> commands;
};

// Opens the window (400 x 300 pixels) and waits until it is shown and active.
inline bool OpenActiveWindow(LWindow& window) {
    if (!window.CreateNativeWindowResizable(400, 300, nullptr)) return false;
    window.FinishCreate(kPlacementCenterOnScreen, true);
    if (!QTest::qWaitForWindowExposed(window.NativeWindow())) return false;
    window.NativeWindow()->activateWindow();
    return QTest::qWaitForWindowActive(window.NativeWindow(), 5000);
}

// An outline view with one column "name" and its manager in the window.
inline LCocoaOutlineViewImpl* MakeOutline(LWindow& window, const QRect& pixels = QRect(10, 10, 300, 260)) {
    auto* view = LCocoaOutlineViewImpl::CreateInWindow<LCocoaOutlineViewImpl>(&window, kOutlineId, pixels);
    if (!view) return nullptr;
    view->setManager(std::make_unique<LCocoaOutlineViewManager>(view, &window));
    view->manager()->addColumn("name", "Name");
    return view;
}

// A row with the text in column "name" (and more columns when given).
inline std::unique_ptr<LCocoaListViewRowModel> TextRow(const std::string& text, bool canHaveChildren = false) {
    auto row = std::make_unique<LCocoaListViewRowModel>(1);
    row->setText(text.c_str(), "name");
    row->canHaveChildRows = canHaveChildren;
    return row;
}

inline void Settle();

// A fixture with the window open and an outline view in it, its commands so
// far cleared.
class OutlineFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(OpenActiveWindow(m_window));
        m_view = MakeOutline(m_window);
        ASSERT_TRUE(m_view);
        m_manager = m_view->manager();
        Settle();
        m_window.commands.clear();
    }

    CommandWindow m_window;
    LCocoaOutlineViewImpl* m_view = nullptr;
    LCocoaOutlineViewManager* m_manager = nullptr;
};

inline std::string NameOf(LCocoaOutlineViewManager& manager, int row) {
    LOutlineTreeNode* node = manager.treeNodeOfRow(row);
    return node && node->rowModel() ? node->rowModel()->getColumnText("name") : std::string("<none>");
}

// The names of the rows as they show, in order.
inline std::vector<std::string> ShownNames(LCocoaOutlineViewManager& manager) {
    std::vector<std::string> names;
    for (int row = 0; manager.isRowValid(row); ++row)
        names.push_back(NameOf(manager, row));
    return names;
}

// The centre of a row in the view's viewport.
inline QPoint RowPoint(LCocoaOutlineViewImpl& view, int row) {
    QRect rect = view.rectOfRow(row);
    return QPoint(rect.left() + 60, rect.center().y());
}

// Keeps a picture for a person to look at when VD_TEST_SHOT_DIR names a folder.
inline void KeepShot(const QImage& image, const char* name) {
    if (const char* folder = std::getenv("VD_TEST_SHOT_DIR")) image.save(QString::fromUtf8(folder) + "/" + name);
}

inline void Settle() {
    LWaitForCondition([] { return false; }, 30);
}

}  // namespace vd::test
