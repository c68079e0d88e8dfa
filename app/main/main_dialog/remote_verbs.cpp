// VDRemoteVerbs: the table of a second start's verbs and their handlers.
#include "app/main/main_dialog/remote_verbs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/dictation_record.h"
#include "foundation/argument_block.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/program_version.h"
#include "foundation/user_identity.h"

namespace {

// What a verb needs of the selection.
enum class VerbSelection { kNone, kOne, kSome };

// One verb's run: its arguments, the selected dictation (verbs that need
// exactly one) and the reply it may write.
struct VerbCall {
    VDRemoteVerbsHost& host;
    const char* first;
    const char* second;
    LDictation* dictation;
    char* reply;
};

// 0 when the verb succeeded, else the status that ends the run.
using VerbHandler = int (*)(const VerbCall& call);

struct VerbRow {
    const char* name;
    int argumentCount;
    VerbSelection selection;
    VerbHandler handler;
};

void Reply(char* reply, const char* text) {
    LFormatToBufferN(reply, kLRemoteReplySize, "%s", text);
}

// A dictation ID: an unsigned decimal that prints back to the very same text
// (no sign, no blanks, no leading zeros, nothing after it, within 32 bits).
bool ParseDictationId(const char* text, std::uint32_t& id) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), id);
    if (error != std::errc() || end != view.data() + view.size()) return false;
    char back[16];
    LFormatToBufferN(back, sizeof back, "%u", id);
    return view == back;
}

// The local date or time of day of a creation time; "" for time 0.
void ReplyCreationTime(char* reply, std::uint32_t created, bool date) {
    reply[0] = 0;
    if (created == 0) return;
    const std::time_t seconds = created;
    std::tm local = {};
    if (!localtime_r(&seconds, &local)) return;
    if (date)
        LFormatToBufferN(reply, kLRemoteReplySize, "%.4d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1,
                         local.tm_mday);
    else
        LFormatToBufferN(reply, kLRemoteReplySize, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
}

// No ':': a prefix would need a namespace declaration that notes never carry.
bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A file number or "not started" (0) answered as the verb's reply.
int ReplyFileNumber(const VerbCall& call, std::uint32_t id, const char* failure) {
    if (id == 0) {
        Reply(call.reply, failure);
        return -1;
    }
    LFormatToBufferN(call.reply, kLRemoteReplySize, "%u", id);
    return 0;
}

// ---- the handlers ----

int WinMinimize(const VerbCall& call) {
    call.host.MinimizeWindow();
    return 0;
}

int WinRestore(const VerbCall& call) {
    call.host.RestoreWindow();
    return 0;
}

int DictCreate(const VerbCall& call) {
    return ReplyFileNumber(call, call.host.NewDictation(), "Couldn't create dictation");
}

int DictCreateDateGet(const VerbCall& call) {
    ReplyCreationTime(call.reply, call.dictation->header.created, true);
    return 0;
}

int DictCreateTimeGet(const VerbCall& call) {
    ReplyCreationTime(call.reply, call.dictation->header.created, false);
    return 0;
}

int DictSelect(const VerbCall& call) {
    std::uint32_t id = 0;
    if (!ParseDictationId(call.first, id)) {
        LFormatToBufferN(call.reply, kLRemoteReplySize, "Invalid dictation ID: %s", call.first);
        return -1;
    }
    if (!call.host.SelectFileNumber(id)) {
        LFormatToBufferN(call.reply, kLRemoteReplySize, "Dictation with ID not found: %s", call.first);
        return -1;
    }
    return 0;
}

int DictSelectAll(const VerbCall& call) {
    call.host.SelectAll();
    return 0;
}

int DictSelectNone(const VerbCall& call) {
    call.host.SelectNone();
    return 0;
}

int DictIdGet(const VerbCall& call) {
    LFormatToBufferN(call.reply, kLRemoteReplySize, "%u", call.dictation->header.fileNumber);
    return 0;
}

int DictNameSet(const VerbCall& call) {
    const std::string before = call.dictation->header.name;
    const std::int32_t listId = call.dictation->listId;
    call.host.RenameSelected(call.first);
    // A name the file-name check refused (or an empty one) leaves the old
    // name: that is no success.
    std::string wanted(call.first);
    wanted.erase(0, wanted.find_first_not_of(' '));
    wanted.erase(wanted.find_last_not_of(' ') + 1);
    const LDictation* renamed = call.host.FindDictation(listId);
    if (!renamed || (wanted != before && before == renamed->header.name)) {
        LFormatToBufferN(call.reply, kLRemoteReplySize, "Invalid dictation name: %s", call.first);
        return -1;
    }
    return 0;
}

int DictPrioritySet(const VerbCall& call) {
    const std::uint8_t priority = std::strcmp(call.first, "low") == 0      ? 20
                                  : std::strcmp(call.first, "normal") == 0 ? 50
                                  : std::strcmp(call.first, "high") == 0   ? 100
                                                                           : 0;
    if (priority == 0) {
        LFormatToBufferN(call.reply, kLRemoteReplySize, "Invalid priority: %s", call.first);
        return -1;
    }
    call.host.SetPriority(priority);
    return 0;
}

int DictDataSet(const VerbCall& call) {
    // Only a name can stand in an element: a tag with blanks or markup would
    // break the notes for every reader.
    if (!VDRemoteVerbs::IsNotesTagName(call.first)) {
        Reply(call.reply, "Invalid tag");
        return -1;
    }
    call.host.SetNotesTag(call.first, call.second);
    return 0;
}

int DictSend(const VerbCall& call) {
    if (!call.host.SendToDefault()) {
        Reply(call.reply, "Send failed");
        return -1;
    }
    return 0;
}

int DictDelete(const VerbCall& call) {
    call.host.DeleteSelected();
    return 0;
}

int UserIdGet(const VerbCall& call) {
    LFormatToBufferN(call.reply, kLRemoteReplySize, "%u", LGetRegisteredUserId());
    return 0;
}

// The user-identity getters that fill a text buffer.
template <void (*Get)(char*)> int ReplyUserText(const VerbCall& call) {
    char text[kLTextBufferSize];
    Get(text);
    Reply(call.reply, text);
    return 0;
}

int AudioPlay(const VerbCall& call) {
    call.host.Play();
    return 0;
}

int AudioRecord(const VerbCall& call) {
    return ReplyFileNumber(call, call.host.Record(), "Couldn't start recording");
}

int AudioStop(const VerbCall& call) {
    call.host.Stop();
    return 0;
}

int AudioSeekStart(const VerbCall& call) {
    call.host.GoToStart();
    return 0;
}

int AudioSeekEnd(const VerbCall& call) {
    call.host.GoToEnd();
    return 0;
}

int AudioDurationGet(const VerbCall& call) {
    const std::uint32_t seconds = call.dictation->header.duration;
    LFormatToBufferN(call.reply, kLRemoteReplySize, "%.2d:%.2d", static_cast<int>(seconds / 60),
                     static_cast<int>(seconds % 60));
    return 0;
}

constexpr VerbRow kVerbRows[] = {
    {"-winminimize", 0, VerbSelection::kNone, WinMinimize},
    {"-winrestore", 0, VerbSelection::kNone, WinRestore},
    // No handler: the quit comes once the rest of the line has run (RunVerbs).
    {"-exit", 0, VerbSelection::kNone, nullptr},
    {"-dictcreate", 0, VerbSelection::kNone, DictCreate},
    {"-dictcreatedateget", 0, VerbSelection::kOne, DictCreateDateGet},
    {"-dictcreatetimeget", 0, VerbSelection::kOne, DictCreateTimeGet},
    {"-dictselect", 1, VerbSelection::kNone, DictSelect},
    {"-dictselectall", 0, VerbSelection::kNone, DictSelectAll},
    {"-dictselectnone", 0, VerbSelection::kNone, DictSelectNone},
    {"-dictidget", 0, VerbSelection::kOne, DictIdGet},
    {"-dictnameset", 1, VerbSelection::kOne, DictNameSet},
    {"-dictpriorityset", 1, VerbSelection::kSome, DictPrioritySet},
    {"-dictdataset", 2, VerbSelection::kOne, DictDataSet},
    {"-dictsend", 0, VerbSelection::kSome, DictSend},
    {"-dictdelete", 0, VerbSelection::kSome, DictDelete},
    {"-useridget", 0, VerbSelection::kNone, UserIdGet},
    {"-usernameget", 0, VerbSelection::kNone, ReplyUserText<LGetRegisteredUserName>},
    {"-useremailget", 0, VerbSelection::kNone, ReplyUserText<LGetRegisteredUserEmail>},
    {"-usercompanyget", 0, VerbSelection::kNone, ReplyUserText<LGetSenderCompany>},
    {"-audioplay", 0, VerbSelection::kOne, AudioPlay},
    {"-audiorecord", 0, VerbSelection::kNone, AudioRecord},
    {"-audiostop", 0, VerbSelection::kNone, AudioStop},
    {"-audioseekstart", 0, VerbSelection::kOne, AudioSeekStart},
    {"-audioseekend", 0, VerbSelection::kOne, AudioSeekEnd},
    {"-audiodurationget", 0, VerbSelection::kOne, AudioDurationGet},
};

// The test switches: each takes the whole command line.
constexpr const char* kTestApiSwitch = "-testapi";
constexpr const char* kVersionSwitch = "-version";

const VerbRow* FindVerb(const char* text) {
    for (const VerbRow& row : kVerbRows)
        if (std::strcmp(row.name, text) == 0) return &row;
    return nullptr;
}

bool IsTestSwitch(const char* text) {
    return std::strcmp(text, kTestApiSwitch) == 0 || std::strcmp(text, kVersionSwitch) == 0;
}

bool IsOneOf(const char* text, std::span<const char* const> list) {
    for (const char* other : list)
        if (std::strcmp(text, other) == 0) return true;
    return false;
}

// The positions, in order, of the arguments of a command line that its verbs
// see (VDRemoteVerbs::VerbLine).
std::vector<int> VerbLinePositions(int count, const char* const* args, std::span<const char* const> startSwitches) {
    std::vector<int> kept;
    for (int i = 0; i < count; ++i) {
        // A test switch takes the whole line, whatever follows it.
        if (kept.empty() && IsTestSwitch(args[i])) {
            for (; i < count; ++i)
                kept.push_back(i);
            break;
        }
        if (const VerbRow* verb = FindVerb(args[i])) {
            // Its values may read as anything, a start's switch among them.
            const int last = std::min(i + verb->argumentCount, count - 1);
            for (; i < last; ++i)
                kept.push_back(i);
            kept.push_back(i);
            continue;
        }
        if (!IsOneOf(args[i], startSwitches)) kept.push_back(i);
    }
    return kept;
}

// Calls take(i) for each argument of a command line that RunVerbs takes
// neither for a verb nor for a verb's value, in order, until take answers
// false; for none on a line of a test switch. The start's own switches are
// no part of the verbs' line.
template <class Take>
void ForEachLooseArgument(int count, const char* const* args, std::span<const char* const> startSwitches, Take take) {
    const std::vector<int> kept = VerbLinePositions(count, args, startSwitches);
    if (!kept.empty() && IsTestSwitch(args[kept.front()])) return;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const int i = kept[k];
        if (const VerbRow* verb = FindVerb(args[i])) {
            k += static_cast<std::size_t>(verb->argumentCount);
            continue;
        }
        if (!take(i)) return;
    }
}

// The full path of a file a second start names, as the instance is to open
// it; false (recorded, naming the file as given) when this start cannot read
// it. Links are not resolved: the file's own name names its dictation.
bool ResolveFileToLoad(const char* name, const char* folder, std::string& path) {
    if (name[0] == '/') {
        path = name;
    } else {
        if (!folder) {
            LFailF("Cannot open the file \"%s\": the working folder it is named in is unknown.", name);
            return false;
        }
        std::string_view rest(name);
        while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') {
            rest.remove_prefix(2);
            while (!rest.empty() && rest[0] == '/')
                rest.remove_prefix(1);
        }
        path = folder;
        if (path.empty() || path.back() != '/') path += '/';
        path += rest;
    }
    // Only a regular file is a recording: the instance would wait for ever
    // on a pipe's writer or read a device without end.
    struct stat info = {};
    const char* reason = nullptr;
    if (stat(path.c_str(), &info) != 0)
        reason = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        reason = std::strerror(EISDIR);
    else if (!S_ISREG(info.st_mode))
        reason = "Not a regular file";
    else if (access(path.c_str(), R_OK) != 0)
        reason = std::strerror(errno);
    if (reason) {
        LFailF("Cannot open the file \"%s\". Check it exists and you have read access.\n%s: %s", name, path, reason);
        return false;
    }
    // The hand-over cuts a longer argument into the name of another file.
    if (path.size() >= static_cast<std::size_t>(kLArgumentSlotSize)) {
        LFailF("Cannot hand the file \"%s\" to the running Vantrel Dictate: its full path is longer than %d bytes.\n%s",
               name, kLArgumentSlotSize - 1, path);
        return false;
    }
    return true;
}

}  // namespace

int VDRemoteVerbs::RunCommand(int count, const char* const* args, char* reply) {
    if (count < 1) {
        Reply(reply, "Command Not Specified.");
        return -2;
    }
    if (std::strcmp(args[0], kTestApiSwitch) == 0) {
        if (count < 2) {
            Reply(reply, "API Test Fail (No data).");
            return -1;
        }
        LFormatToBufferN(reply, kLRemoteReplySize, "API Test OK [%s].", args[1]);
        return 0;
    }
    if (std::strcmp(args[0], kVersionSwitch) == 0) {
        Reply(reply, kLProgramVersionText);
        return 0;
    }
    return RunVerbs(count, args, reply);
}

int VDRemoteVerbs::RunVerbs(int count, const char* const* args, char* reply) {
    Reply(reply, "OK");
    // Wherever "-exit" stands, the verbs after it need the window it closes:
    // the line quits once all of them have run, and not when one fails.
    bool quit = false;
    for (int i = 0; i < count; ++i) {
        const char* argument = args[i];
        const VerbRow* verb = FindVerb(argument);
        if (verb && !verb->handler) {
            quit = true;
            continue;
        }
        if (!verb) {
            // Anything else is a file to load as a new dictation.
            if (!m_host.LoadFile(argument)) {
                LFormatToBufferN(reply, kLRemoteReplySize, "Couldn't load file: %s", argument);
                return -2;
            }
            continue;
        }
        const int selected = m_host.SelectedCount();
        if (verb->selection != VerbSelection::kNone && selected < 1) {
            Reply(reply, "No dictation selected");
            return -1;
        }
        if (verb->selection == VerbSelection::kOne && selected != 1) {
            Reply(reply, "Too many dictations selected");
            return -1;
        }
        if (i + verb->argumentCount >= count) {
            Reply(reply, "Argument missing");
            return -1;
        }
        const char* first = verb->argumentCount > 0 ? args[i + 1] : nullptr;
        const char* second = verb->argumentCount > 1 ? args[i + 2] : nullptr;
        i += verb->argumentCount;
        LDictation* dictation = verb->selection == VerbSelection::kOne ? m_host.SelectedDictation() : nullptr;
        if (verb->selection == VerbSelection::kOne && !dictation) {
            Reply(reply, "No dictation selected");
            return -1;
        }
        if (const int status = verb->handler({m_host, first, second, dictation, reply}); status != 0) return status;
    }
    if (quit) m_host.Quit();
    return 0;
}

std::vector<const char*> VDRemoteVerbs::VerbLine(int count, const char* const* args,
                                                 std::span<const char* const> startSwitches,
                                                 std::vector<const char*>* leftOut) {
    std::vector<const char*> line;
    const std::vector<int> kept = VerbLinePositions(count, args, startSwitches);
    std::size_t k = 0;
    for (int i = 0; i < count; ++i) {
        if (k < kept.size() && kept[k] == i) {
            line.push_back(args[i]);
            ++k;
        } else if (leftOut) {
            leftOut->push_back(args[i]);
        }
    }
    return line;
}

const char* VDRemoteVerbs::FindUnknownSwitch(int count, const char* const* args,
                                             std::span<const char* const> startSwitches) {
    const char* unknown = nullptr;
    ForEachLooseArgument(count, args, startSwitches, [&](int i) {
        if (args[i][0] == '-') unknown = args[i];
        return !unknown;
    });
    return unknown;
}

bool VDRemoteVerbs::ResolveFilesToLoad(int count, const char* const* args, std::span<const char* const> startSwitches,
                                       const char* folder, std::vector<std::string>& line) {
    line.assign(args, args + count);
    bool readable = true;
    ForEachLooseArgument(count, args, startSwitches, [&](int i) {
        if (args[i][0] == '-') return true;
        readable = ResolveFileToLoad(args[i], folder, line[static_cast<std::size_t>(i)]);
        return readable;
    });
    return readable;
}

bool VDRemoteVerbs::IsNotesTagName(const char* tag) {
    if (!tag || !IsNameStart(static_cast<unsigned char>(tag[0]))) return false;
    for (const char* c = tag + 1; *c; ++c)
        if (!IsNameChar(static_cast<unsigned char>(*c))) return false;
    return true;
}
