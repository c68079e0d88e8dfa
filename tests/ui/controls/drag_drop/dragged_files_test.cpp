// Files dropped from another program as text/uri-list reach the view's drop
// handler sorted as handlers see them; a path over the limit is refused whole.
#include "ui/controls/drag_drop/dragged_files.h"
#include "ui/controls/drag_drop/drop_target.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/view_base.h"

namespace {

namespace fs = std::filesystem;
using vd::test::CountingWindow;

// Drop handler that collects the dropped files, keeping the refused text and the result, then
// reads the collected list back in the order LDraggedFileList gives.
struct FileDrops : LDragDropHandler {
    std::vector<std::string> paths;
    std::string refused;
    int result = -1;
    bool OnDrop(const LDragDropRecord& record) override {
        LStringList collected;
        // In these tests the result is 0 when some files pass and 2 when every file is refused.
        result = LCollectDraggedFiles(record.data, record.view, false, collected, &refused);
        LDraggedFileList list(collected);
        for (std::size_t i = 0; i < list.Count(); ++i)
            paths.emplace_back(list.Path(i));
        return true;
    }
};

// Makes the parent folders and a small file, so each path in a drop exists on disk.
std::string Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "RIFF";
    return path.string();
}

class Drops : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_view = vd::test::ShowWindowWithView(m_window, 300, 200, QRect(0, 0, 200, 150));
        ASSERT_TRUE(m_view);
        m_view->setDragDropHandler(&m_handler);
    }
    // Detached before the fixture's members are destroyed, among which m_handler goes first.
    void TearDown() override { m_view->setDragDropHandler(nullptr); }

    // Drags the list in and drops it, as another program's drag does.
    bool Drop(const QByteArray& uriList) {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uriList);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view, &enter);
        // A refused enter ends the drag, as it would for another program, so no drop is sent.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view, &drop);
        return drop.isAccepted();
    }

    CountingWindow m_window;
    QPointer<LCocoaViewBase> m_view;
    FileDrops m_handler;
};

// Each path becomes an encoded file URL ending in CRLF, as text/uri-list separates entries; a
// space in a name is encoded as %20.
QByteArray UriList(const std::vector<std::string>& paths) {
    QByteArray list;
    for (const std::string& path : paths)
        list += QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded() + "\r\n";
    return list;
}

TEST_F(Drops, files_arrive_sorted_and_a_too_long_path_is_refused_whole) {
    fs::path dir = vd::test::MakeTempDir("drop");
    std::string b = Touch(dir / "b take.wav");
    std::string a = Touch(dir / "A take.wav");
    std::string c = Touch(dir / "c take.wav");
    fs::path deep = dir;
    // Appends 40-character folder names until the folder path is at least 280 characters, so with
    // the file name the path reaches 300 or more, past the 259 limit.
    while (deep.string().size() < 280)
        deep /= std::string(40, 'd');
    std::string longName = "long-dictation.wav";
    std::string tooLong = Touch(deep / longName);
    ASSERT_GE(tooLong.size(), 300u);

    // The web URL is dropped without a word, the long path is refused and named, and the three
    // short files come back as A, b, c, not in the order given.
    ASSERT_TRUE(Drop(UriList({b, tooLong, a, c}) + "https://example.invalid/x.wav\r\n"));
    EXPECT_EQ(m_handler.result, 0);
    EXPECT_EQ(m_handler.paths, (std::vector<std::string>{a, b, c}));
    EXPECT_NE(m_handler.refused.find(longName), std::string::npos) << m_handler.refused;
    EXPECT_NE(m_handler.refused.find("259"), std::string::npos) << m_handler.refused;
    for (const std::string& path : m_handler.paths)
        EXPECT_LE(path.size(), 259u);
}

// The window walks a drop one path at a time, in the order of the drop; a
// folder comes like a file.
std::vector<std::string> Walk(const QByteArray& uriList) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    std::vector<std::string> walked;
    // FileCount is tested first, so an empty list ends the loop before any index is compared.
    for (LDropFileList list(&data, nullptr); list.FileCount() != 0 && list.NextIndex() <= list.FileCount(); list.Next())
        walked.emplace_back(list.Current());
    return walked;
}

TEST_F(Drops, a_drop_list_walks_files_and_folders_in_drop_order) {
    fs::path dir = vd::test::MakeTempDir("order");
    // The folder is made after Touch, so all three exist; the walk keeps the order zed, folder,
    // alpha given in the drop rather than sorting it.
    std::string zed = Touch(dir / "zed.wav"), folder = (dir / "Folder").string(), alpha = Touch(dir / "alpha.mp3");
    fs::create_directories(folder);
    EXPECT_EQ(Walk(UriList({zed, folder, alpha})), (std::vector<std::string>{zed, folder, alpha}));
    EXPECT_TRUE(Walk("").empty());
    EXPECT_TRUE(Walk("https://example.invalid/x.wav\r\n").empty());
}

TEST_F(Drops, a_drop_of_nothing_but_refused_files_fails_with_its_reason) {
    fs::path deep = vd::test::MakeTempDir("drop");
    while (deep.string().size() < 300)
        deep /= std::string(50, 'e');
    // The drop is still accepted, but the handler reports 2 and returns no paths.
    ASSERT_TRUE(Drop(UriList({Touch(deep / "x.wav")})));
    EXPECT_EQ(m_handler.result, 2);
    EXPECT_TRUE(m_handler.paths.empty());
    EXPECT_NE(m_handler.refused.find("x.wav"), std::string::npos);
}

TEST_F(Drops, a_view_without_a_handler_refuses_drags) {
    m_view->setDragDropHandler(nullptr);
    // With no handler the enter is refused, so Drop returns false.
    EXPECT_FALSE(Drop(UriList({"/tmp/a.wav"})));
    m_view->setDragDropHandler(&m_handler);
}

}  // namespace

namespace {

// Drop target that takes only the one flavour in accepts, logs enter and drop, and keeps the bytes
// and file paths of the last drop.
struct Target : LDropTarget {
    std::uint32_t accepts = 0;
    std::vector<std::string> events;
    QByteArray bytes;
    std::vector<std::string> files;
    bool CanAccept(std::uint32_t flavour) override { return flavour == accepts; }
    bool OnDragEnter(int, int) override {
        events.push_back("enter");
        return true;
    }
    bool OnDrop(std::uint32_t flavour, int, int, const LDropData& data) override {
        events.push_back("drop " + std::to_string(flavour));
        bytes = data.bytes;
        // files may be null, so it is checked before each read.
        for (std::size_t i = 0; data.files && i < data.files->Count(); ++i)
            files.emplace_back(data.files->Path(i));
        return true;
    }
};

constexpr std::uint32_t kFlavourDictation = 0x64696374;  // 'dict'

TEST_F(Drops, drags_from_inside_the_program_go_to_the_drop_target_by_flavour) {
    Target target;
    target.accepts = kFlavourDictation;
    target.Attach(&m_window, m_view);

    QMimeData data;
    LMarkDragFromProgram(&data);
    // A second flavour the target does not take, set before the one it does; the drop still goes
    // by the accepted flavour.
    data.setData(LFlavourMimeType(0x6F746872), "other");
    data.setData(LFlavourMimeType(kFlavourDictation), "dictation 42");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(target.events, (std::vector<std::string>{"enter", "drop " + std::to_string(kFlavourDictation)}));
    EXPECT_EQ(target.bytes, "dictation 42");
    // The drag is marked as from the program, so it goes to the target and not to the drag-drop
    // handler.
    EXPECT_TRUE(m_handler.paths.empty());  // the drag-drop handler is for other programs
    EXPECT_EQ(target.Flavour(), 0u);       // reset after the drop

    // Files dragged inside the program arrive as 'hfs ', sorted.
    target.accepts = kFlavourFiles;
    fs::path dir = vd::test::MakeTempDir("inside");
    std::string second = Touch(dir / "Zeta.wav"), first = Touch(dir / "alpha.wav");
    QMimeData files;
    LMarkDragFromProgram(&files);
    files.setData(QStringLiteral("text/uri-list"), UriList({second, first}));
    QDragEnterEvent enterFiles(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &enterFiles);
    ASSERT_TRUE(enterFiles.isAccepted());
    QDropEvent dropFiles(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &dropFiles);
    // Alpha comes before Zeta even though uppercase Z comes before lowercase a in byte order, so
    // the order is not plain byte order.
    EXPECT_EQ(target.files, (std::vector<std::string>{first, second}));

    // A flavour the target does not take is refused.
    target.accepts = 0x6E6F6E65;
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &refused);
    EXPECT_FALSE(refused.isAccepted());
    target.Detach();
}

}  // namespace
