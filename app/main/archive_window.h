// The "Archived Dictations" window: the dictations of the Send folder (sent,
// and those still waiting in the outbox, shown "Pending"), with Play (the
// play dialog), Recover (back to the Current folder, asking the hosted
// server for its copy), Delete (permanently, asking first and again for each
// one not yet sent), Refresh (the hosted server's statuses), Transcript (a
// finished transcript, saved where the user says), Backup and Logs.
// Pending rows keep every action but Refresh disabled. The rows sort by the
// column whose header the user clicks (by the time sent at first, oldest
// on top; the date and time columns sort by the full time sent). A refill
// keeps the sort and the selection on the same dictations, wherever the
// sort puts them.
//
// The status bar shows the program's name and version; Help (its button,
// or the help key) opens the help topic "archive".
//
// The main window runs it modally (LRunArchiveWindow) and reloads its own
// list afterwards; the placement is kept as "RecoverWindow". Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "dictation/dictation_list.h"
#include "ui/controls/lists/list_sorter.h"
#include "ui/controls/containers/resizable_modal.h"
#include "ui/controls/containers/status_bar.h"

class LArchiveWindow : public LResizableModalWindow {
public:
    static constexpr std::int64_t kList = 101;
    static constexpr std::uint32_t kPlay = 102;
    static constexpr std::uint32_t kRecover = 103;
    static constexpr std::uint32_t kDelete = 104;
    static constexpr std::uint32_t kRefresh = 105;
    static constexpr std::uint32_t kBackup = 106;
    static constexpr std::uint32_t kLogs = 107;
    static constexpr std::uint32_t kTranscript = 108;
    static constexpr std::uint32_t kSelectionChanged = 4000;
    static constexpr std::uint32_t kRightClick = 4001;
    // Columns: date, time, name, recipient, status, notes, pending, transcript.
    static constexpr int kPendingColumn = 6;
    static constexpr int kTranscriptColumn = 7;
    static constexpr const char* kHelpTopic = "archive";

    LArchiveWindow() = default;

    std::uint32_t Run(LWindow* parent);

    // The rows' list ids, in row order, and the selected ones.
    std::vector<std::int32_t> RowIds();
    std::vector<std::int32_t> SelectedIds();

    void OnCreate() override;
    void OnWindowReady() override;
    void OnDestroy() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void UpdateControls() override;
    void OnResize(int widthPx, int heightPx) override;
    void OnHelp() override;

    const LStatusBar& StatusBar() const { return m_statusBar; }

private:
    // Date and time sort by the dictation's time sent, the rest by their
    // text in natural order.
    class Sorter : public LListViewSorter {
    public:
        explicit Sorter(LDictationList& list)
            : m_list(list) {}
        int Compare(const char* a, const char* b) override;

    private:
        LDictationList& m_list;
    };

    void Fill();
    std::vector<LDictation*> SelectedDictations();
    bool AnySelectedPending();
    void Play();
    void Recover();
    void Delete();
    void Refresh();
    void DownloadTranscript();
    void BackUp();
    void ShowContextMenu();

    LDictationList m_list;
    LStatusBar m_statusBar;
    Sorter m_sorter{m_list};
    bool m_sorted = false;
};

// Runs the window over the parent (may be null).
void LRunArchiveWindow(LWindow* parent);
