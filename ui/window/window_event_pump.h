// The window layer's event pump for the run-loop waits: dispatches pending
// events and keeps input away from windows that a modal window blocks.
//
// Qt's window modality is the rule: while a modal window is up, mouse, key and
// wheel input aimed at any window that is not the modal window (or a window
// it owns, such as its pop-ups) is dropped. Qt applies this to input coming
// from the window system; the pump's application-wide filter applies it to
// input delivered any other way as well. Installed once on the main thread,
// when the first LWindow is made (or by the program's start-up); it goes away
// with the application.
//
// The modal depth lives here too: the count of modal windows that the pump's
// modal session steps and the main menu (menus.cpp) follow.
#pragma once

#include <cstdint>

class QObject;

void LInstallWindowEventPump();

// True when a modal window is up and the receiver's window is not it, one
// of the windows it owns or a pop-up.
bool LIsBlockedByModalWindow(QObject* receiver);

// ---- modal depth -------------------------------------------------------------------
// Every modal loop, modal session and message box counts; the pump's modal
// session steps run only while the depth is above 0.

// One more modal window; the first tells the observer (modal true). Every
// edit open in place ends first (open_edits.h).
void LEnterModalDepth();
// One less (never below 0); the last tells the observer (modal false).
void LLeaveModalDepth();
std::uint64_t LModalDepth();
// The one observer of the depth leaving and reaching 0: the main menu, which
// disables its top-level items meanwhile (menus.cpp). Null: none.
using LModalDepthObserver = void (*)(bool modal);
void LSetModalDepthObserver(LModalDepthObserver observer);
