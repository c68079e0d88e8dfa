// Directory searches with an entry filter.
//
// LFindFile lists a folder's entries whose lower-cased names match a
// lower-cased wildcard pattern ('*' and '?'), skipping names that begin with
// '.' or "__MACOSX"; LFindFileAll takes every entry, "." and ".." included
// (the tree walkers use it). A search belongs to one thread at a time.
//
//     LFindFile find;
//     for (bool more = find.FindFirst("/data/Current/*.ddf"); more; more = find.FindNext())
//         use(find.Name());
#pragma once

#include <dirent.h>

class LFindFile {
public:
    LFindFile() = default;
    virtual ~LFindFile();
    LFindFile(const LFindFile&) = delete;
    LFindFile& operator=(const LFindFile&) = delete;

    // A path naming an existing regular file searches its folder for that
    // name; any other path is a folder searched with the pattern "*". A last
    // component holding '*' or '?' that names nothing is taken as the pattern
    // ("/a/*.wav"). False when the folder does not exist or is not a folder;
    // otherwise the answer of FindNext.
    bool FindFirst(const char* path);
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

protected:
    virtual bool Accept(const char* entryName);

private:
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
