// Path texts and file-name checks on the program's 260-byte path buffers:
// joining, splitting and renaming paths, unique and valid file names, shell
// quoting and byte sizes. Pure text work, except LPathGetVolumeRoot and
// LMakeUniqueFilePath, which look at the file system. Both '/' and '\'
// separate components; every output is a 260-byte buffer, cut at 259 bytes.
//
// Any thread; nothing here keeps state. The file routines (file_ops.h), the
// standard folders and the file locks build on these.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the program's path buffers: 259 bytes of text and the terminator.
inline constexpr size_t kLPathSize = 260;

// True when the path is not null and has at most 259 bytes.
bool LPathFits(const char* path);

// folder (at most 258 bytes), a '/' unless the folder is empty or ends in '/'
// or '\', then name and extension, cut to 259 bytes. dest may be folder.
// Returns false when the result had to be cut.
bool LPathJoin(char* dest, const char* folder, const char* name, const char* extension = "");

// The text before the last separator and its length; "/" for "/x"; "" for "x".
size_t LPathGetFolder(char* dest, const char* path);
// The text after the last separator.
void LPathGetFileName(char* dest, const char* path);
// The file name without its extension; ".profile" stays ".profile".
void LPathGetTitle(char* dest, const char* path);
// From the last '.' of the last component, dot included; "" without one.
void LPathGetExtension(char* dest, const char* path);
// Replaces the extension (see LPathGetExtension) by extension; appends it when
// the file name has no dot or its only dot is its first byte.
void LPathReplaceExtension(char* dest, const char* path, const char* extension);
// Mount point of the volume holding the path; a guess from the text when the
// path cannot be examined ("C:\" style roots, "/", or "").
void LPathGetVolumeRoot(char* dest, const char* path);
// The path up to the first separator at the third byte or later.
void LPathGetTopFolder(char* dest, const char* path);

// dest = folder/name+extension; while that exists, name becomes name_0,
// name_1, ... False when no free name fits in 259 bytes.
bool LMakeUniqueFilePath(char* dest, const char* folder, const char* name, const char* extension);

// 0 valid, 1 empty, 2 longer than 259 bytes, 4 begins with '.', 5 holds a
// control character (1 to 31, 127), 6 holds ':', '\' or '/'.
int LCheckFileName(const char* name);

// Copies name dropping control characters (C0, DEL and C1), the
// bidirectional controls that reorder text (such as U+202E), bytes that are
// not UTF-8, ':', '\', '/' and leading dots (at most 259 bytes, never
// splitting a UTF-8 character); true when something is left.
bool LMakeValidFileName(const char* source, char* dest);
// A name from outside as a file name in folder: sanitised, fitting a path of
// at most maxPath bytes, and not yet taken there (out 260 bytes). False when
// no such name could be formed.
bool LMakeReceivedFileName(const char* folder, const char* received, size_t maxPath, char* out);

// A '\' before every '`' and '"'; at most 259 bytes.
void LEscapeShellQuotes(const char* source, char* dest);

// "3 GB", "1 KB", "1023 Bytes": whole units, truncated.
void LFormatByteSize(uint64_t size, char* dest);
