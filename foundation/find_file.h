// Directory searches with an entry filter.
//
// LFindFile lists a folder's entries whose lower-cased names match a
// lower-cased wildcard pattern ('*' and '?'), skipping names that begin with
// '.' or "__MACOSX"; LFindFileAll takes every entry, "." and ".." included
// (the tree walkers use it). A search belongs to one thread at a time.
//
// A pattern is always given apart from its folder: anyone who can write a
// folder can name an entry of it "*.dat", and a path ending in that name is a
// path to that entry. A scan that acts on what it lists takes only a regular
// file of its own extension (RegularFilePath).
//
//     LFindFile find;
//     char path[kLPathSize];
//     for (bool more = find.FindFirst("/data/Current", "*.ddf"); more; more = find.FindNext())
//         if (find.RegularFilePath(path, ".ddf")) use(path);
#pragma once

#include <dirent.h>

class LFindFile {
public:
    LFindFile() = default;
    virtual ~LFindFile();
    LFindFile(const LFindFile&) = delete;
    LFindFile& operator=(const LFindFile&) = delete;

    // For a folder or a file (the tree walkers): a path naming an existing
    // regular file searches its folder for that name; any other existing path
    // is a folder searched with the pattern "*", whatever its name holds. A
    // last component holding '*' or '?' that names nothing is still taken as
    // the pattern, but a pattern belongs in the two-argument form. False when
    // the folder does not exist or is not a folder; otherwise the answer of
    // FindNext.
    bool FindFirst(const char* path);
    // The folder's own entries whose names match the name pattern, whatever
    // exists under a name like the pattern (that is one more entry, no
    // folder to look into). False when the folder does not exist, is not a
    // folder or does not fit a path buffer; otherwise the answer of FindNext.
    bool FindFirst(const char* folder, const char* pattern);
    // The next accepted entry; false at the end (the folder is then closed).
    bool FindNext();
    // Reads one entry whatever its name; false at the end.
    bool ReadNext();
    // Ends the search early.
    void Close();

    // The current entry's name ("" when there is none).
    const char* Name() const { return name; }
    const char* Folder() const { return folder; }
    const char* Pattern() const { return pattern; }
    // True when the current entry is a folder (asks the file system when the
    // directory entry does not say; a symbolic link is not a folder).
    bool IsFolder() const;
    // True, with path (kLPathSize bytes) set to the searched folder joined
    // with the current entry's name, only when that entry is a regular file
    // (lstat: no link, folder, FIFO or device) whose name ends in extension
    // exactly, case included ("" takes any name). The one check of every scan
    // that reads, writes or removes what it lists, or names other files after
    // it. Otherwise false, with path "".
    bool RegularFilePath(char* path, const char* extension) const;

protected:
    virtual bool Accept(const char* entryName);

private:
    bool OpenFolder();

    DIR* dir = nullptr;
    char name[260] = {};
    unsigned char entryType = DT_UNKNOWN;
    char folder[260] = {};
    char pattern[260] = {};
};

class LFindFileAll : public LFindFile {
protected:
    bool Accept(const char* entryName) override;
};
