// Deleting dictations: server deletes that fail against our stand-in hosted
// server on 127.0.0.1 and the "Do this for all" answers, and attachment
// files shared between dictations.
#include "dictation/delete_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "foundation/file_ops.h"
#include "foundation/settings_store.h"
#include "net/hosted_server_setup.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/net/hosted_server_test_support.h"

namespace {

using vd::nettest::RecordingTask;

class DeleteJobTest : public ::testing::Test {
protected:
    void SetUp() override { vd::test::UseFreshDataFolder(); }

    // A dictation in the Send folder for recipient 1; its record path.
    std::string MakeDictation(const char* name, const char* recordingId) {
        LDictation d;
        EXPECT_FALSE(d.IsEmpty()) << d.Result().Text();
        d.header.recipient = 0;
        d.SetName(name);
        EXPECT_TRUE(d.MoveToFolder(LGetSendFolder())) << d.Result().Text();
        if (recordingId) {
            EXPECT_TRUE(d.SetRecordingId(recordingId));
        }
        return d.recordPath;
    }
    void LoadAll() {
        list.LoadFolder(LGetSendFolder());
        request.list = &list;
        for (const LDictation& d : list.dictations)
            request.selection.push_back(d.listId);
    }

    LDictationList list;
    LDeleteDictationsRequest request;
    RecordingTask task;
};

TEST_F(DeleteJobTest, failed_server_deletes_follow_the_answer_given_for_all) {
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start());
    LSettingsWrite("SendTo1", "IsUsed", "1");
    LSettingsWrite("SendTo1", "SendMethod", "5");
    LSettingsWrite("SendTo1", kLDelegateAddressSetting, "127.0.0.1");
    LSettingsWrite("SendTo1", kLDelegatePortSetting, std::to_string(server.Port()).c_str());
    LSettingsWrite("SendTo1", kLDelegateEmailSetting, vd::hostedtest::kEmail);
    LSettingsWriteObscured("SendTo1", kLDelegatePasswordSetting, vd::hostedtest::kPassword);

    struct Case {
        LDeleteAnswer answer;
        bool forAll;
        int asked;    // questions for three failing dictations
        size_t left;  // dictations left in the Send folder
        int result;
    };
    // Worked cases: keep for all asks once and leaves 3; keep without for all asks for each of the
    // 3 failures; delete for all asks once and leaves 0; cancel asks once, leaves 3 and makes
    // LDeleteDictations return 1 instead of 0.
    const Case cases[] = {
        {kLKeepLocalCopy, true, 1, 3, 0},
        {kLKeepLocalCopy, false, 3, 3, 0},
        {kLDeleteLocalCopy, true, 1, 0, 0},
        {kLCancelDeleting, false, 1, 3, 1},
    };
    for (const Case& c : cases) {
        // A fresh data folder per case keeps the dictations of the previous case out of the Send
        // folder.
        vd::test::UseFreshDataFolder();
        for (const char* name : {"One", "Two", "Three"})
            MakeDictation(name, "UNKNOWN000000001");
        // Both are reset so the previous case's selection and ask callback do not carry over into
        // this one.
        list = LDictationList();
        request = LDeleteDictationsRequest();
        LoadAll();
        int asked = 0;
        std::string firstText;
        // The callback counts its calls, keeps only the first question's text for the checks
        // below, and reports the case's for-all flag and answer.
        request.ask = [&](const char* text, bool& forAll) {
            if (asked++ == 0) firstText = text;
            forAll = c.forAll;
            return c.answer;
        };
        EXPECT_EQ(LDeleteDictations(task, request), c.result);
        EXPECT_EQ(asked, c.asked);
        EXPECT_NE(firstText.find("could not be deleted from the Vantrel Delegate server"), std::string::npos);
        EXPECT_NE(firstText.find("Recording not found"), std::string::npos) << firstText;
        LDictationList left;
        left.LoadFolder(LGetSendFolder());
        // The folder on disk and the in-memory list the request points at must agree on how many
        // dictations remain.
        EXPECT_EQ(left.GetCount(), c.left);
        EXPECT_EQ(list.GetCount(), c.left);
    }
}

// An attachment file is removed only when the last dictation that lists it is deleted; deleting
// the first of two leaves it on disk.
TEST_F(DeleteJobTest, an_attachment_goes_with_the_last_dictation_that_lists_it) {
    std::string shared;
    {
        LDictation first(MakeDictation("First", nullptr).c_str());
        char path[260];
        // AddAttachmentData writes the 4 bytes "memo" as memo.txt for the first dictation and
        // returns the file's path, which the second then lists through AddAttachment.
        ASSERT_TRUE(first.AddAttachmentData("memo.txt", "memo", 4, path)) << first.Result().Text();
        shared = path;
        LDictation second(MakeDictation("Second", nullptr).c_str());
        ASSERT_TRUE(second.AddAttachment(path)) << second.Result().Text();
    }
    LoadAll();
    // The first dictation goes: the second still lists the file.
    request.selection.resize(1);
    // A successful delete returns 0 and empties the selection; on failure the task's messages show
    // why.
    ASSERT_EQ(LDeleteDictations(task, request), 0) << task.AllMessages();
    EXPECT_TRUE(request.selection.empty());
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_TRUE(vd::test::Exists(shared));
    // The one remaining dictation is selected by its list id; deleting it, as the last to list the
    // file, removes the attachment.
    request.selection.push_back(list.dictations.Head()->listId);
    ASSERT_EQ(LDeleteDictations(task, request), 0) << task.AllMessages();
    EXPECT_FALSE(vd::test::Exists(shared));
    EXPECT_EQ(list.GetCount(), 0u);
}

}  // namespace
