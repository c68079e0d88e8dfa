/*
 * Checks the per-thread failure record. LFail and its variants return kLFailed and store a text
 * made of the action, the quoted subject and, for a nonzero error, the system's reason;
 * LFailureText reads it back and LClearFailure empties it. The text is cut to fit
 * kLFailureTextSize, and recording never changes errno. LKeptResult holds a code and its text so
 * that another thread can Raise it as its own failure.
 */
#include "foundation/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

// The codes are pinned to fixed numbers because they are stored, so renumbering them would change
// what stored values mean.
TEST(Result, values_are_the_stored_status_codes) {
    EXPECT_EQ(0, kLDone);
    EXPECT_EQ(1, kLCancelled);
    EXPECT_EQ(2, kLFailed);
}

TEST(Result, failure_names_what_the_subject_and_the_system_reason) {
    struct Case {
        const char* what;
        const char* subject;
        int error;
        std::string expected;
    };
    // An error of 0 drops the colon and the reason, and a null subject also drops the quoted part;
    // the last two cases show each rule on its own.
    const Case cases[] = {
        {"Cannot open", "/tmp/a b.wav", ENOENT, std::string("Cannot open \"/tmp/a b.wav\": ") + std::strerror(ENOENT)},
        {"Cannot write", "out.wav", ENOSPC, std::string("Cannot write \"out.wav\": ") + std::strerror(ENOSPC)},
        {"The server closed the connection", nullptr, 0, "The server closed the connection"},
        {"Cannot reach", "ftp.example.com:21", 0, "Cannot reach \"ftp.example.com:21\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kLFailed, LFail(c.what, c.subject, c.error));
        EXPECT_EQ(c.expected, LFailureText());
    }
}

TEST(Result, errno_and_formatted_failures) {
    errno = EACCES;
    EXPECT_EQ(kLFailed, LFailErrno("Cannot open", "/root/x"));
    EXPECT_EQ(std::string("Cannot open \"/root/x\": ") + std::strerror(EACCES), LFailureText());
    EXPECT_EQ(kLFailed, LFailF("The server \"%s\" answered %d", "mail.example.com", 550));
    EXPECT_STREQ("The server \"mail.example.com\" answered 550", LFailureText());
}

TEST(Result, long_texts_are_cut_and_each_thread_keeps_its_own) {
    // 5000 characters is far more than the record holds, so the text must be cut to exactly
    // kLFailureTextSize - 1 characters before the terminator.
    const std::string longName(5000, 'x');
    LFail("Cannot open", longName.c_str(), ENOENT);
    EXPECT_EQ(kLFailureTextSize - 1, std::strlen(LFailureText()));
    std::string other;
    // A new thread starts with an empty record, and its own failure leaves this thread's cut text
    // unchanged.
    std::thread([&] {
        other = LFailureText();
        LFailText("worker failure");
    }).join();
    EXPECT_EQ("", other);
    EXPECT_EQ(kLFailureTextSize - 1, std::strlen(LFailureText()));
    LClearFailure();
    EXPECT_STREQ("", LFailureText());
}

// Code that records a failure and then returns false may still have callers
// that read errno.
TEST(Result, recording_leaves_errno_as_it_was) {
    errno = EISDIR;
    LFail("Cannot read", "/tmp", EINVAL);
    EXPECT_EQ(EISDIR, errno);
    errno = ENOTDIR;
    LFailErrno("Cannot open", "/tmp/a/b");
    EXPECT_EQ(ENOTDIR, errno);
    // Even a reason lookup for an unknown number must leave the caller's errno as it was.
    LFail("Cannot decode", "x", 123456);  // no such error number
    EXPECT_EQ(ENOTDIR, errno);
}

// A failure met on a worker thread is kept there and told on another; raising
// it again makes it the reader's own failure text.
TEST(Result, a_kept_result_carries_its_text_to_another_thread) {
    LKeptResult kept;
    EXPECT_FALSE(kept.Failed());
    EXPECT_EQ(kLDone, kept.Code());
    std::thread([&] {
        errno = ENOSPC;
        kept = LKeptResult(LFailErrno("Cannot write", "take.wav"));
    }).join();
    const std::string expected = std::string("Cannot write \"take.wav\": ") + std::strerror(ENOSPC);
    EXPECT_TRUE(kept.Failed());
    EXPECT_EQ(expected, kept.Text());
    LClearFailure();
    // LClearFailure has just emptied this thread's record, so finding the kept text there shows
    // that Raise copied it in and then returned the kept code.
    EXPECT_EQ(kLFailed, kept.Raise());
    EXPECT_EQ(expected, LFailureText());

    // Success and stopping keep no text; a failure without one leaves the
    // reader's record as it was.
    LFailText("earlier");
    EXPECT_EQ(kLCancelled, LKeptResult(kLCancelled).Raise());
    EXPECT_STREQ("", LKeptResult(kLCancelled, "ignored").Text());
    // kLFailed with an empty text still returns the failure code but writes nothing, so "earlier"
    // survives.
    EXPECT_EQ(kLFailed, LKeptResult(kLFailed, "").Raise());
    EXPECT_STREQ("earlier", LFailureText());
}
