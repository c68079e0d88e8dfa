// VDStatusArea: the message part (part 0) of the main window's status bar.
// Jobs the window runs report two status lines and a percentage; the area
// shows them as one text, shows error messages with an icon and holds a
// message there for a while before the program's banner comes back. A job's
// message is written to the debug log here, once, however it is shown; one
// about a dictation (a send's failure) names the dictation there, in the
// status line and in its box, as it is named when each is shown.
//
// The main window owns one and is its host (VDStatusAreaHost): the area
// draws through it and asks it for its timers and message boxes; the window
// hands the area its timers' ticks (OnTimer).
//
// Main thread only.
#pragma once

#include <QStyle>

#include <cstdint>
#include <string>

#include "dictation/thread_notify_interface.h"
#include "ui/window/gui_image.h"

// What the status area needs of the window it sits in.
class VDStatusAreaHost {
public:
    virtual ~VDStatusAreaHost() = default;

    // The window's status bar is up (before, nothing is drawn).
    virtual bool StatusBarShown() = 0;
    // Part 0 of the status bar: its text and its image (null: none).
    virtual void SetStatusPartText(const char* text) = 0;
    virtual void SetStatusPartImage(const LGuiImage* image) = 0;
    // A window timer (its id, after ms), and its end.
    virtual void SetStatusTimer(int id, int ms) = 0;
    virtual void KillStatusTimer(int id) = 0;
    // The window is open (shown, or hidden by its close box). The area
    // never shows, raises or activates it: a job's report is work the person
    // did not start at that moment.
    virtual bool StatusWindowOpen() = 0;
    // A message box with the program's title. One about a dictation (about
    // not null) builds its text when it comes up, naming the dictation as it
    // is named then (VDStatusArea::NamedMessage).
    virtual void ShowProgramMessageBox(const char* text, const LDictationReport* about) = 0;
    // The dictation's name as it is now, wherever it is; the report's own
    // when it is gone.
    virtual std::string DictationNameNow(const LDictationReport& about) = 0;
};

class VDStatusArea {
public:
    // The window timers it asks for: the banner's return and how long a
    // message stays.
    static constexpr int kTimerBanner = 5;
    static constexpr int kTimerMessageHold = 7;

    explicit VDStatusArea(VDStatusAreaHost& host)
        : m_host(host) {}
    VDStatusArea(const VDStatusArea&) = delete;
    VDStatusArea& operator=(const VDStatusArea&) = delete;

    // A job's message: written to the debug log; with the error tone on,
    // shown in the area with the error icon (and the tone); else in a
    // message box when the window is open. The window stays as it is (a
    // hidden one hidden, one behind another behind it). The status lines
    // end with it.
    // about (when given) is the dictation the message is about.
    void ReportMessage(const char* text, const LDictationReport* about = nullptr);
    // Status line 0 or 1 (others are ignored) and the percentage (0 shows
    // none); the composed text is shown when it changed.
    void SetStatusText(const char* text, int line);
    void SetProgress(double fraction);
    // Shows the text in the area and holds it there for a while.
    void ShowMessage(const char* text, bool error);
    // The start of the window: the lines of earlier reports are forgotten
    // and the banner comes back at once.
    void Restart();
    // The banner's and the message hold's timers; false for other ids.
    bool OnTimer(int id);

    // The text composed of the two status lines and the percentage, as shown
    // last; empty while the banner shows.
    const std::string& ShownMessage() const { return m_shownMessage; }
    static std::string ProgramBanner();
    // A job's message about a dictation: the message first and whole, then
    // a line naming the dictation and saying whether it was sent.
    static std::string NamedMessage(const std::string& text, const std::string& name, bool sent);
    // The cause of the box telling that the dictation was not sent: it goes
    // once the dictation is sent (LCloseNotices).
    static std::string NotSentCause(std::uint32_t fileNumber);
    // A status-bar image from the program's resources, else the desktop's own.
    static LGuiImage StatusImage(int resourceId, QStyle::StandardPixmap fallback);

private:
    std::string ComposedText() const;
    void ComposeMessage();
    void ShowBanner();

    VDStatusAreaHost& m_host;
    char m_statusLines[2][260] = {};
    int m_statusPercent = 0;
    std::string m_shownMessage;
    // A message is held: the banner waits for the hold to end.
    bool m_messageShowing = false;
    // A job's failure shown with the error tone, held until its time ends
    // or another message takes its place.
    bool m_failureHeld = false;
};
