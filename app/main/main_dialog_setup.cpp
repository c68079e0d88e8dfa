// The main window's controls: building them when its window is made,
// saving their state when it goes, laying them out, the play volume and
// the hot-key switch.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include <QEvent>
#include <QTimer>

#include "app/dialogs/preferences/preferences_settings.h"
#include "app/main/main_dialog.h"
#include "app/main/main_dialog_settings.h"
#include "audio/engine/tone_settings.h"
#include "audio/engine/confirmation_tones.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "foundation/settings_store.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/levels/control_api_trackbars.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/levels/db_slider.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/controls/containers/status_bar.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"
#include "ui/window/window_geometry.h"

namespace {

using BarItem = LToolBar::ToolBarItem;

constexpr int kStatusPartModeImage = 389;

// The images of the transport buttons, in the order of kVDTransportButtonIds.
constexpr int kTransportImages[7] = {363, 397, 365, 358, 359, 360, 361};

// The window's toolbar: New, Send (with its recipients), Dock, Preferences.
const BarItem kMainItems[] = {
    {0, 1001, 379, "New", "New", "Start a new dictation"},
    {1, 1006, 380, "Send", "Send", "Send dictation for transcription"},
    {LToolBarKind::kSeparator, 0, 0, "", "", ""},
    {1, 300, 381, "Dock", "Dock", "Transfer dictation from Portable Recorder"},
    {LToolBarKind::kSeparator, 0, 0, "", "", ""},
    {0, static_cast<std::int32_t>(kCommandPreferences), 301, "Preferences", "Preferences", "Preferences"},
};

const BarItem kSmallItems[] = {
    {0, 1044, 303, "SaveAs", "", "Save the selected dictation with another name or format"},
    {0, 1004, 383, "Rename", "", "Rename the selected dictation"},
    {0, 1005, 304, "Delete", "", "Delete the selected dictation"},
    {LToolBarKind::kSeparator, 0, 0, "", "", ""},
    {0, 1022, 384, "Archive", "", "Archived Dictations..."},
    {0, 1045, 382, "Attach", "", "Attach file(s) to current dictation"},
    {LToolBarKind::kSeparator, 0, 0, "", "", ""},
    {0, 9401, 376, "Undo", "", "Undo"},
    {0, 9402, 377, "Redo", "", "Redo"},
    {0, 2058, 373, "Edit", "", "Edit the selected dictation with Sonavel"},
    {LToolBarKind::kSeparator, 0, 0, "", "", ""},
};

const LControlToolTip kControlTips[] = {
    {2002, "Play"},   {2001, "Record"},       {2003, "Stop"},      {2021, "Go to Start"},
    {2022, "Rewind"}, {2023, "Fast Forward"}, {2024, "Go to End"}, {6202, "Playback volume"},
};

// Calls back when the mouse lets go of the watched view (after the view's
// own handling of the release).
class NotesDividerWatch : public QObject {
public:
    NotesDividerWatch(QObject* parent, std::function<void()> released)
        : QObject(parent),
          m_released(std::move(released)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) QTimer::singleShot(0, this, [this] { m_released(); });
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_released;
};

}  // namespace

// ---- window creation -------------------------------------------------------------------------

void MainDialog::OnCreate() {
    // The frame makes the status bar before it builds the controls.
    if (!StatusBar().View()) StatusBar().Create(RootView());

    // The divider between the list and the notes; the small toolbar's host.
    m_notesDivider.Create(this, kVDNotesSplitterId, 0, 0);
    m_notesDividerY = kLNotesDividerY.Read();
    // A drag moves the bar; the list and the notes follow when it ends.
    if (QWidget* bar = LGetControl(RootView(), kVDNotesSplitterId))
        bar->installEventFilter(new NotesDividerWatch(bar, [this] {
            const int position = m_notesDivider.GetPosition();
            if (position == INT_MAX || position <= 0) return;
            m_notesDividerY = position;
            m_notesDividerStored = false;
            m_notesHeight = -1;  // taken from the new position by the layout
            UpdateLayout();
        }));
    LCreatePaintControlView(this, kVDSmallToolBarId);

    CreateTransportControls();

    // Tooltips name the shortcut of their command.
    std::size_t keyCount = 0;
    const LKeyToCommandMap* keys = MenuKeys(keyCount);
    m_mainToolBar.SetName("MainDialogSmallToolBarMain");
    ToolBar().CreateMainToolbar(this, kMainItems, std::size(kMainItems), keys, keyCount);
    ToolBar().SetDropDownCommand(1006, 1003);
    ToolBar().SetDropDownCommand(300, 3020);
    m_mainToolBar.SetName("MainDialogSmallToolBar");
    m_mainToolBar.CreateSmallIconBar(this, kVDSmallToolBarId, kSmallItems, std::size(kSmallItems), keys, keyCount);

    const int edges[5] = {0, 0, 0, 0, -1};
    StatusBar().SetParts(5, edges);
    StatusBar().SetPartCommand(1, kVDCommandRecordModeMenu);
    StatusBar().SetPartCommand(3, kVDCommandControllerStatus);

    CreateListControls();
    AcceptFileDrops();

    LSetTrackBarRange(this, kVDPositionSliderId, 0, 100);
    LSetTrackBarCommand(this, kVDPositionSliderId, static_cast<std::uint32_t>(kVDPositionSliderId));

    for (int i = 0; i < 7; ++i) {
        const std::int64_t id = kVDTransportButtonIds[i];
        const std::int32_t down = id == kVDCommandRewind        ? kVDCommandRewindDown
                                  : id == kVDCommandFastForward ? kVDCommandFastForwardDown
                                                                : -1;
        const std::int32_t up = id == kVDCommandRewind        ? kVDCommandRewindUp
                                : id == kVDCommandFastForward ? kVDCommandFastForwardUp
                                                              : -1;
        SetupButton(id, up, down, true);
        LSetButtonImage(this, id, kTransportImages[i]);
    }
    SetControlToolTipWithShortcut(kLDictationListControlId, "List of current dictations", nullptr, 0);
    SetControlToolTipWithShortcut(kVDNotesViewId, "Notes about the current dictation", nullptr, 0);
    SetTooltips();
    UpdateTransportButtons();

    StartDesktopInput();
    if (LWorkingDataFolderWasReplaced()) SetTimer(kVDTimerDataFolderReset, 0);

    m_uiReady = true;
    SetPosition(Position());

    if (kLStoppedTone.On() && kLStoppedToneRepeat.On()) SetTimer(kVDTimerStoppedTone, 7000);
    LoadPlaySpeed();
    SetTimer(kVDTimerStartUp, 0);
    SetTimer(kVDTimerBanner, 20);

    const std::int32_t current = kLCurrentDictation.Read();
    int row = current < 0 ? -1
                          : LListViewFindRowByData(this, kLDictationListControlId,
                                                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(current)));
    // The dictation of the last run is gone (or none was chosen): the top
    // row is, so the window never opens on a list with nothing chosen.
    if (row < 0 && LListViewGetRowCount(this, kLDictationListControlId) > 0) row = 0;
    if (row >= 0) {
        LListViewSelectRow(this, kLDictationListControlId, row);
        ShowSelectedDictation();
    }
    m_initialised = true;
    CreateCommandMenus();
}

void MainDialog::CreateTransportControls() {
    // The transport is a row of image buttons of its own: a small toolbar's
    // buttons would carry the same ids and be found in their place.
    for (std::int64_t id : kVDTransportButtonIds)
        LCreateCoolButton(this, id);

    m_transport.AttachControls(this, kVDTimeDisplayId, kVDLevelMeterId);
    LCreateTrackBarDefaultRect(this, kVDPositionSliderId);
    LCreatePaintControlView(this, kVDVolumeEditId);
    LCreateDBEdit(this, kVDVolumeEditId);
    LSetDBEditRange(this, kVDVolumeEditId, -127, 127);
    LSetDBEditValue(this, kVDVolumeEditId, std::clamp(kLPlayVolume.Read(), -127, 127));
    LSetDBEditCommand(this, kVDVolumeEditId, kVDCommandVolume);
    LCreateStaticTextDefaultRect(this, kVDVolumeLabelId, "Volume:");
}

void MainDialog::SetTooltips() {
    std::size_t keyCount = 0;
    const LKeyToCommandMap* keys = MenuKeys(keyCount);
    SetControlToolTips(kControlTips, std::size(kControlTips), keys, keyCount);
}

// ---- window destruction --------------------------------------------------------------------------

void MainDialog::OnDestroy() {
    DestroyCommandMenus();
    m_freeDiskSpace.StopAndWait();
    StopDesktopInput();
    StopSendQueue();
    DestroyListControls();
    kLNotesDividerY.Write(m_notesDividerY);
    CommitNotes();
    StopTransport();
    const int row = LListViewGetFirstSelectedRow(this, kLDictationListControlId);
    const std::int32_t id =
        row < 0 ? -1 : static_cast<std::int32_t>(LListViewGetRowData(this, kLDictationListControlId, row));
    kLCurrentDictation.Write(id);
    KillAllTimers();
    m_uiReady = false;
    m_initialised = false;
}

// ---- layout ----------------------------------------------------------------------------------------

void MainDialog::OnResize(int /*widthPx*/, int /*heightPx*/) {
    // The controls live in the client area: the size handed in counts the
    // toolbar above it as well.
    int width = 0, height = 0;
    GetClientSize(width, height);
    const int bottom = LayOutBottomBars(width, height);
    LayoutMainDialog(width, bottom);
}

void MainDialog::LayoutMainDialog(int widthPx, int heightPx) {
    if (heightPx <= 0 || !m_uiReady || !m_initialised) return;
    const double scale = GetScaleFactor();
    const int u = static_cast<int>(std::lround(1.23 * CharHeightPixels() / 1.3));
    const int b = 2 * u;
    const int W = widthPx;
    auto px = [scale](double points) { return static_cast<int>(std::lround(points * scale)); };

    // Status bar parts: messages, record mode, disk space, controller, the rest.
    const int edges[5] = {std::max(W - px(350), px(240)), W - px(110), W - px(70), W - px(30), -1};
    StatusBar().SetParts(5, edges);
    StatusBar().SetPartImage(LGuiImage(), 1);

    int top = 0;
    const int smallBar = px(30);
    LMoveControl(this, kVDSmallToolBarId, 0, top, W, smallBar);
    m_mainToolBar.LayoutSmallIconBar();
    top += smallBar;

    // The bottom block: volume and level meter, then the transport row.
    const int rowHeight = std::max(b, px(24));
    const int transportTop = heightPx - rowHeight - px(4);
    const int meterTop = transportTop - u - px(6);
    const int volumeWidth = 14 * u;
    LMoveControl(this, kVDVolumeLabelId, px(4), meterTop, volumeWidth / 2, u);
    LMoveControl(this, kVDVolumeEditId, px(4) + volumeWidth / 2, meterTop, volumeWidth / 2, u);
    LMoveControl(this, kVDLevelMeterId, px(8) + volumeWidth, meterTop, std::max(W - volumeWidth - px(12), 1), u);
    int x = px(4);
    for (std::int64_t id : kVDTransportButtonIds) {
        LMoveControl(this, id, x, transportTop, rowHeight, rowHeight);
        x += rowHeight;
    }
    const int timeWidth = LGetTextWidth(this, "000:00:00.000") * 3 / 2 + px(12);
    LMoveControl(this, kVDTimeDisplayId, x + px(4), transportTop, timeWidth, rowHeight);
    x += px(8) + timeWidth;
    LMoveControl(this, kVDPositionSliderId, x, transportTop, std::max(W - x - px(4), 1), rowHeight);

    // The list fills the middle; the notes below it when shown.
    const int middleBottom = meterTop - px(4);
    const bool notes = kLViewNotes.On();
    LShowControl(this, kVDNotesViewId, notes);
    LShowControl(this, kVDNotesSplitterId, notes);
    int listBottom = middleBottom;
    if (notes) {
        const int thickness = m_notesDivider.GetThickness();
        // While the divider is dragged the list and the notes follow it.
        if (const int dragged = m_notesDivider.GetPosition();
            m_notesDivider.HasCapture() && dragged != INT_MAX && dragged > 0) {
            m_notesDividerY = dragged;
            m_notesDividerStored = false;  // the user moves it
            m_notesHeight = -1;
        }
        const int minimum = heightPx < 230 ? 25 : top + 80;
        const int maximum = middleBottom - 20 - thickness;
        // Once the window shows, the notes keep their height when it changes
        // size: the list takes what the window gains or loses.
        if (m_notesHeight < 0 && IsVisible()) m_notesHeight = std::max(middleBottom - thickness - m_notesDividerY, 0);
        // The stored position counts from the top: in a window taller than
        // the one it was kept in (maximised, a larger screen, a larger
        // scale) the list takes what the window has more, and the notes show
        // at most a third, until the user moves the divider.
        int notesHeight = m_notesHeight >= 0 ? m_notesHeight : std::max(middleBottom - thickness - m_notesDividerY, 0);
        if (m_notesDividerStored) notesHeight = std::min(notesHeight, (middleBottom - top) / 3);
        const int wanted = middleBottom - thickness - notesHeight;
        const int divider = std::max(std::min(wanted, maximum), minimum);
        if (m_notesHeight >= 0) m_notesDividerY = divider;
        LMoveControl(this, kVDNotesSplitterId, 0, divider, W, thickness);
        listBottom = divider;
        LMoveControl(this, kVDNotesViewId, 0, divider + thickness, W, std::max(middleBottom - divider - thickness, 1));
    }
    const int listHeight = std::max(listBottom - top, 1);
    LListViewMove(this, kLDictationListControlId, 0, 0, top, W, listHeight);
    LListViewShowHeader(this, kLDictationListControlId, listHeight > 50 && heightPx >= 230);
    LListViewResizeColumns(this, kLDictationListControlId, 6, 5, 70);
}

// ---- the volume and the hot keys ------------------------------------------------------------------

void MainDialog::ApplyPlayVolume() {
    const int db = LGetDBEditValue(this, kVDVolumeEditId);
    kLPlayVolume.Write(db);
    m_transport.SetPlayVolume(db);
    SetTimer(kVDTimerVolume, 500);
}

// ---- the delayed start-up steps (timer 1) -----------------------------------------------------------

void MainDialog::DelayedStartUp() {
    ApplyColumnsAndNotes();
    m_list.CheckDataFolder();
    LAutoDeleteOldDictations(*this);
    // Its status lines end with it: a later report starts from empty lines,
    // and the banner comes back at once.
    m_status.Restart();
    m_list.WriteKeptChanges();
    LoadRecordMode();
    StartControllers();
    StartSendQueue();
    m_freeDiskSpace.Start(kLThreadPriorityBackground);
    ShowRunCountOffer();
}
