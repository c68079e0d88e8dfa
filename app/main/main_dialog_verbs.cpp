// MainDialog: the verbs of a second start's command line. The frame's
// argument dispatch hands over every command line of two or more arguments;
// the test switches answer here, everything else runs as verbs on the live
// window, in order, each acting as the user's own command would.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <QApplication>
#include <QWidget>

#include "app/main/argument_dispatch.h"
#include "app/main/main_dialog.h"
#include "dictation/dictation_record.h"
#include "foundation/formatter.h"
#include "foundation/program_version.h"
#include "foundation/user_identity.h"
#include "ui/controls/control_api_lists.h"
#include "ui/window/cocoa_window.h"

namespace {

// What a verb needs of the selection.
enum class VerbSelection { kNone, kOne, kSome };

enum class VerbId {
    kWinMinimize,
    kWinRestore,
    kExit,
    kDictCreate,
    kDictCreateDateGet,
    kDictCreateTimeGet,
    kDictSelect,
    kDictSelectAll,
    kDictSelectNone,
    kDictIdGet,
    kDictNameSet,
    kDictPrioritySet,
    kDictDataSet,
    kDictSend,
    kDictDelete,
    kUserIdGet,
    kUserNameGet,
    kUserEmailGet,
    kUserCompanyGet,
    kAudioPlay,
    kAudioRecord,
    kAudioStop,
    kAudioSeekStart,
    kAudioSeekEnd,
    kAudioDurationGet,
};

struct VerbRow {
    const char* name;
    VerbId id;
    int argumentCount;
    VerbSelection selection;
};

constexpr VerbRow kVerbRows[] = {
    {"-winminimize", VerbId::kWinMinimize, 0, VerbSelection::kNone},
    {"-winrestore", VerbId::kWinRestore, 0, VerbSelection::kNone},
    {"-exit", VerbId::kExit, 0, VerbSelection::kNone},
    {"-dictcreate", VerbId::kDictCreate, 0, VerbSelection::kNone},
    {"-dictcreatedateget", VerbId::kDictCreateDateGet, 0, VerbSelection::kOne},
    {"-dictcreatetimeget", VerbId::kDictCreateTimeGet, 0, VerbSelection::kOne},
    {"-dictselect", VerbId::kDictSelect, 1, VerbSelection::kNone},
    {"-dictselectall", VerbId::kDictSelectAll, 0, VerbSelection::kNone},
    {"-dictselectnone", VerbId::kDictSelectNone, 0, VerbSelection::kNone},
    {"-dictidget", VerbId::kDictIdGet, 0, VerbSelection::kOne},
    {"-dictnameset", VerbId::kDictNameSet, 1, VerbSelection::kOne},
    {"-dictpriorityset", VerbId::kDictPrioritySet, 1, VerbSelection::kSome},
    {"-dictdataset", VerbId::kDictDataSet, 2, VerbSelection::kOne},
    {"-dictsend", VerbId::kDictSend, 0, VerbSelection::kSome},
    {"-dictdelete", VerbId::kDictDelete, 0, VerbSelection::kSome},
    {"-useridget", VerbId::kUserIdGet, 0, VerbSelection::kNone},
    {"-usernameget", VerbId::kUserNameGet, 0, VerbSelection::kNone},
    {"-useremailget", VerbId::kUserEmailGet, 0, VerbSelection::kNone},
    {"-usercompanyget", VerbId::kUserCompanyGet, 0, VerbSelection::kNone},
    {"-audioplay", VerbId::kAudioPlay, 0, VerbSelection::kOne},
    {"-audiorecord", VerbId::kAudioRecord, 0, VerbSelection::kNone},
    {"-audiostop", VerbId::kAudioStop, 0, VerbSelection::kNone},
    {"-audioseekstart", VerbId::kAudioSeekStart, 0, VerbSelection::kOne},
    {"-audioseekend", VerbId::kAudioSeekEnd, 0, VerbSelection::kOne},
    {"-audiodurationget", VerbId::kAudioDurationGet, 0, VerbSelection::kOne},
};

const VerbRow* FindVerb(const char* text) {
    for (const VerbRow& row : kVerbRows)
        if (std::strcmp(row.name, text) == 0) return &row;
    return nullptr;
}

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

}  // namespace

int MainDialog::RunRemoteCommand(int count, const char* const* args, char* reply) {
    if (count < 1) {
        Reply(reply, "Command Not Specified.");
        return -2;
    }
    if (std::strcmp(args[0], "-testapi") == 0) {
        if (count < 2) {
            Reply(reply, "API Test Fail (No data).");
            return -1;
        }
        LFormatToBufferN(reply, kLRemoteReplySize, "API Test OK [%s].", args[1]);
        return 0;
    }
    if (std::strcmp(args[0], "-version") == 0) {
        Reply(reply, kLProgramVersionText);
        return 0;
    }
    return RunVerbs(count, args, reply);
}

bool MainDialog::IsNotesTagName(const char* tag) {
    if (!tag || !IsNameStart(static_cast<unsigned char>(tag[0]))) return false;
    for (const char* c = tag + 1; *c; ++c)
        if (!IsNameChar(static_cast<unsigned char>(*c))) return false;
    return true;
}

int MainDialog::RunVerbs(int count, const char* const* args, char* reply) {
    Reply(reply, "OK");
    for (int i = 0; i < count; ++i) {
        const char* argument = args[i];
        const VerbRow* verb = FindVerb(argument);
        if (!verb) {
            // Anything else is a file to load as a new dictation.
            if (!LoadFile(argument, false)) {
                LFormatToBufferN(reply, kLRemoteReplySize, "Couldn't load file: %s", argument);
                return -2;
            }
            continue;
        }
        const int selected = m_uiReady ? LListViewGetSelectedCount(this, kLDictationListControlId) : 0;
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
        LDictation* dictation = verb->selection == VerbSelection::kOne ? GetSelectedDictation() : nullptr;
        if (verb->selection == VerbSelection::kOne && !dictation) {
            Reply(reply, "No dictation selected");
            return -1;
        }

        switch (verb->id) {
        case VerbId::kWinMinimize: MinimizeMainWindow(); break;
        case VerbId::kWinRestore: RestoreMainWindow(); break;
        case VerbId::kExit: QuitRequest(); break;
        case VerbId::kDictCreate: {
            const std::uint32_t id = NewDictation();
            if (id == 0) {
                Reply(reply, "Couldn't create dictation");
                return -1;
            }
            LFormatToBufferN(reply, kLRemoteReplySize, "%u", id);
            break;
        }
        case VerbId::kDictCreateDateGet: ReplyCreationTime(reply, dictation->header.created, true); break;
        case VerbId::kDictCreateTimeGet: ReplyCreationTime(reply, dictation->header.created, false); break;
        case VerbId::kDictSelect: {
            std::uint32_t id = 0;
            if (!ParseDictationId(first, id)) {
                LFormatToBufferN(reply, kLRemoteReplySize, "Invalid dictation ID: %s", first);
                return -1;
            }
            const int row = m_uiReady ? FindRowByFileNumber(id) : -1;
            if (row < 0) {
                LFormatToBufferN(reply, kLRemoteReplySize, "Dictation with ID not found: %s", first);
                return -1;
            }
            CommitNotes();
            LListViewSelectRow(this, kLDictationListControlId, row);
            LListViewEnsureVisible(this, kLDictationListControlId, row);
            ShowSelectedDictation();
            break;
        }
        case VerbId::kDictSelectAll:
            if (QWidget* list = m_uiReady ? LGetControl(RootView(), kLDictationListControlId) : nullptr;
                list && list->isVisible()) {
                CommitNotes();
                LListViewSelectAll(this, kLDictationListControlId);
                ShowSelectedDictation();
            }
            break;
        case VerbId::kDictSelectNone:
            if (m_uiReady) {
                CommitNotes();
                LListViewSelectRow(this, kLDictationListControlId, -1);
                ShowSelectedDictation();
            }
            break;
        case VerbId::kDictIdGet: LFormatToBufferN(reply, kLRemoteReplySize, "%u", dictation->header.fileNumber); break;
        case VerbId::kDictNameSet: {
            const std::string before = dictation->header.name;
            const std::int32_t listId = dictation->listId;
            RenameRow(LListViewGetFirstSelectedRow(this, kLDictationListControlId), first);
            // A name the file-name check refused (or an empty one) leaves the
            // old name: that is no success.
            std::string wanted(first);
            wanted.erase(0, wanted.find_first_not_of(' '));
            wanted.erase(wanted.find_last_not_of(' ') + 1);
            const LDictation* renamed = m_dictationList.FindById(listId);
            if (!renamed || (wanted != before && before == renamed->header.name)) {
                LFormatToBufferN(reply, kLRemoteReplySize, "Invalid dictation name: %s", first);
                return -1;
            }
            break;
        }
        case VerbId::kDictPrioritySet: {
            const std::uint8_t priority = std::strcmp(first, "low") == 0      ? 20
                                          : std::strcmp(first, "normal") == 0 ? 50
                                          : std::strcmp(first, "high") == 0   ? 100
                                                                              : 0;
            if (priority == 0) {
                LFormatToBufferN(reply, kLRemoteReplySize, "Invalid priority: %s", first);
                return -1;
            }
            SetPriority(priority);
            break;
        }
        case VerbId::kDictDataSet:
            // Only a name can stand in an element: a tag with blanks or
            // markup would break the notes for every reader.
            if (!IsNotesTagName(first)) {
                Reply(reply, "Invalid tag");
                return -1;
            }
            SetNotesTag(first, second);
            break;
        case VerbId::kDictSend:
            if (!SendToDefault()) {
                Reply(reply, "Send failed");
                return -1;
            }
            break;
        case VerbId::kDictDelete: DeleteSelected(false); break;
        case VerbId::kUserIdGet: LFormatToBufferN(reply, kLRemoteReplySize, "%u", LGetRegisteredUserId()); break;
        case VerbId::kUserNameGet: {
            char name[kLTextBufferSize];
            LGetRegisteredUserName(name);
            Reply(reply, name);
            break;
        }
        case VerbId::kUserEmailGet: {
            char email[kLTextBufferSize];
            LGetRegisteredUserEmail(email);
            Reply(reply, email);
            break;
        }
        case VerbId::kUserCompanyGet: {
            char company[kLTextBufferSize];
            LGetSenderCompany(company);
            Reply(reply, company);
            break;
        }
        case VerbId::kAudioPlay: PlaySelected(); break;
        case VerbId::kAudioRecord: {
            const std::uint32_t id = Record(RecordMode());
            if (id == 0) {
                Reply(reply, "Couldn't start recording");
                return -1;
            }
            LFormatToBufferN(reply, kLRemoteReplySize, "%u", id);
            break;
        }
        case VerbId::kAudioStop: StopTransport(); break;
        case VerbId::kAudioSeekStart: GoToStart(); break;
        case VerbId::kAudioSeekEnd: GoToEnd(); break;
        case VerbId::kAudioDurationGet: {
            const std::uint32_t seconds = dictation->header.duration;
            LFormatToBufferN(reply, kLRemoteReplySize, "%.2d:%.2d", static_cast<int>(seconds / 60),
                             static_cast<int>(seconds % 60));
            break;
        }
        }
    }
    return 0;
}

// ---- the window's place on the screen ------------------------------------------------------

void MainDialog::MinimizeMainWindow() {
    LMainWindow::OnCommand(kLCommandMinimize, 0);
}

void MainDialog::RestoreMainWindow() {
    BringToFront();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != NativeWindow() && top->isWindow() && top->isMinimized()) top->showNormal();
}
