// The shared settings file: "SharedSettings.xml" in the shared data folder,
// read by the program and its siblings. Each section is an element holding
// one element per name, whose "value" attribute is the value. The program
// writes the sections inside one "SharedSettings" element after an XML
// declaration, so the file is well-formed XML; a file whose sections stand
// at the top level (as older versions wrote it) is read the same way and
// rewritten in that form on the next change.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/settings_file.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "foundation/unicode.h"
#include "foundation/xml_document.h"

namespace {

constexpr char kFileName[] = "SharedSettings.xml";
constexpr char kRootName[] = "SharedSettings";

// Serialises this process's writers; the lock file serialises processes.
std::mutex g_writeMutex;

std::string SharedPath() {
    char path[kLPathSize];
    LSharedSettingsPath(path);
    return path;
}

bool IsSection(const LXmlElement* node) {
    return node->name && node->name[0] != '?' && node->name[0] != '!';
}

// The element whose children are the sections: the one "SharedSettings"
// element when the file has it, else the document itself.
LXmlElement* SectionsOf(LXmlElement& document) {
    LXmlElement* only = nullptr;
    int count = 0;
    for (LXmlElement* node = document.children; node; node = node->next) {
        if (IsSection(node)) {
            only = node;
            ++count;
        }
    }
    if (count == 1 && std::strcmp(only->name, kRootName) == 0) return only;
    return &document;
}

// Puts the sections of an older file (and of a new one) inside the
// "SharedSettings" element, behind an XML declaration; stray text at the top
// level is dropped.
LXmlElement* NormaliseDocument(LXmlElement& document) {
    LXmlElement* sections = SectionsOf(document);
    if (sections == &document) {
        auto* root = new LXmlElement;
        root->SetName(kRootName);
        LXmlElement** keep = &document.children;
        LXmlElement** moved = &root->children;
        for (LXmlElement* node = document.children; node;) {
            LXmlElement* following = node->next;
            node->next = nullptr;
            if (IsSection(node)) {
                *moved = node;
                moved = &node->next;
            } else if (node->IsText()) {
                delete node;
            } else {
                *keep = node;
                keep = &node->next;
            }
            node = following;
        }
        *keep = root;
        sections = root;
    }
    if (!document.FindChildElement("?xml")) {
        auto* declaration = new LXmlElement;
        declaration->SetName("?xml");
        declaration->SetAttribute("version", "1.0");
        declaration->SetAttribute("encoding", "UTF-8");
        declaration->next = document.children;
        document.children = declaration;
    }
    return sections;
}

// Element names the file can hold and every XML reader can read back.
bool IsElementName(const char* name) {
    if (!name || !name[0]) return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(other && p != name)) return false;
    }
    return true;
}

bool IsStorableValue(const char* value) {
    for (const char* p = value; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

bool WriteDocument(const LXmlElement& document, const std::string& path) {
    LStringLongTemplate<char> text;
    LXmlDocument::Write(document, text);
    LAtomicFileWriter writer;
    if (!writer.Begin(path.c_str(), 0) || fchmod(writer.Fd(), 0600) != 0 ||
        !writer.WriteAll(text.Data() ? text.Data() : "", text.Length()) || !writer.Commit()) {
        if (writer.Result().HasText())
            writer.Result().Raise();
        else
            LFailF("Cannot write %s", path.c_str());
        return false;
    }
    return true;
}

// Loads the file for a change. False (and nothing is to be written) when it
// exists but cannot be read; a damaged file is copied aside first, since the
// change keeps only what could be parsed.
bool LoadForChange(LXmlElement& document, const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        LFailF("Cannot read the shared settings file %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    LDefaultTaskContext neverCancelled;
    char error[260];
    if (LXmlDocument::LoadFile(document, &neverCancelled, path.c_str(), error) != kLDone) {
        LFailF("Cannot read the shared settings: %s", error);
        return false;
    }
    if (error[0] && !LFileCopy(path.c_str(), (path + ".damaged").c_str())) {
        LFailF("The shared settings file %s is damaged (%s) and no copy of it could be kept, so it was not changed.",
               path.c_str(), error);
        return false;
    }
    return true;
}

bool FailSettings(const std::string& message) {
    LFailText(message.c_str());
    return false;
}

// Runs work(path) holding this process's writer mutex and the lock file
// beside the shared settings; false with the failure recorded when the lock
// could not be had or work failed.
template <class Work> bool WithFileLocked(Work work) {
    const std::string path = SharedPath();
    std::lock_guard<std::mutex> guard(g_writeMutex);
    const int lockFd = LSettingsLockBeside(path, LSettingsLockTimeout());
    if (lockFd < 0) return false;
    const bool ok = work(path);
    close(lockFd);
    return ok;
}

}  // namespace

void LSharedSettingsPath(char* out) {
    char folder[kLPathSize];
    LGetSharedFolder(folder);
    LPathJoin(out, folder, kFileName);
}

int LSharedSettingsLoad(LXmlElement& document) {
    document.FreeChildren();
    LDefaultTaskContext neverCancelled;
    char error[260];
    return LXmlDocument::LoadFile(document, &neverCancelled, SharedPath().c_str(), error);
}

bool LSharedSettingsGet(const char* section, const char* name, const char* fallback, char* out) {
    // A damaged file is used as far as it could be read.
    LXmlElement document;
    LSharedSettingsLoad(document);
    const LXmlElement* sectionElement = SectionsOf(document)->FindChildElement(section);
    const LXmlElement* nameElement = sectionElement ? sectionElement->FindChildElement(name) : nullptr;
    if (nameElement && nameElement->attributes.Contains("value")) {
        LUtf8CopyBounded(out, nameElement->GetAttribute("value", ""), kLSettingsTextSize);
        return true;
    }
    LUtf8CopyBounded(out, fallback ? fallback : "", kLSettingsTextSize);
    return false;
}

bool LSharedSettingsSet(const char* section, const char* name, const char* value) {
    if (!IsElementName(section) || !IsElementName(name))
        return FailSettings(std::string("\"") + (section ? section : "") + "/" + (name ? name : "") +
                            "\" cannot name a shared setting: names are letters, digits, '_', '-' and '.'.");
    if (!value) value = "";
    if (!IsStorableValue(value))
        return FailSettings(std::string("The value of the shared setting ") + section + "/" + name +
                            " holds control characters and was not saved.");

    return WithFileLocked([&](const std::string& path) {
        LXmlElement document;
        if (!LoadForChange(document, path)) return false;
        LXmlElement* sections = NormaliseDocument(document);
        LXmlElement* sectionElement = sections->FindChildElement(section);
        if (!sectionElement) sectionElement = sections->AppendElement(section);
        LXmlElement* nameElement = sectionElement->FindChildElement(name);
        if (!nameElement) nameElement = sectionElement->AppendElement(name);
        nameElement->SetAttribute("value", value);
        return WriteDocument(document, path);
    });
}

bool LSharedSettingsSave(const LXmlElement& document) {
    return WithFileLocked([&](const std::string& path) { return WriteDocument(document, path); });
}
