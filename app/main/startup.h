// The program's start-up tables and hooks, made by one explicit call on the
// main thread once this process is the instance and before any other thread
// exists (no static initialiser does any of it).
//
// LInitStaticTables, in this order: the signal dispositions of crash
// detection; the paper sizes; the play dialog's keys; the input-device model
// catalogue; the FTP explorer's keys; the INI-file cache; the debug log; the
// audio block store and its monitor; the encoders' notices; the pasteboard
// type names. Then the working folders, and the hooks through which the
// lower libraries reach the window layer and the network: the help opener,
// the web getter, the folder chooser, the open-file message box, the MIDI
// files' instrument (the plug-in the settings name), the raw options
// dialog, the bubble tips, and the component installer with the backup's
// related-program services. Last, the components the program ships
// are installed.
#pragma once

void LInitStaticTables();
