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
#pragma once

class QObject;

void LInstallWindowEventPump();

// True when a modal window is up and the receiver's window is not it, one
// of the windows it owns or a pop-up.
bool LIsBlockedByModalWindow(QObject* receiver);
