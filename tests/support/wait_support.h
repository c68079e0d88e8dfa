// Waits that run the event loop and report through GoogleTest: a wait that
// times out fails the test at once, naming what it waited for. Qt Test's own
// check macros (QVERIFY, QCOMPARE, QTRY_*) only log and return inside a
// GoogleTest test, which then passes: use these instead.
//
// Like ASSERT_*, the VD_WAIT_* macros return from the function they stand in
// on failure, so they belong in functions that return void (a helper that
// waits is called through ASSERT_NO_FATAL_FAILURE).
#pragma once

#include <gtest/gtest.h>

#include <QTest>

// The time a wait gives a window, a focus change or a queued command: long
// enough for a busy machine, short enough that a failure ends the test in
// seconds.
#define VD_WAIT_DEFAULT_MS 5000

// Runs the event loop until cond holds; fails the test (fatally) when it
// does not within ms milliseconds.
#define VD_WAIT_UNTIL_MS(cond, ms)                                                                                     \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return static_cast<bool>(cond); }, (ms)))                              \
        << "waited " << (ms) << " ms for: " #cond

#define VD_WAIT_UNTIL(cond) VD_WAIT_UNTIL_MS(cond, VD_WAIT_DEFAULT_MS)

// Runs the event loop until actual == expected; when they still differ after
// ms milliseconds the test fails, showing both values.
#define VD_WAIT_EQ_MS(actual, expected, ms)                                                                            \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, (ms));                                 \
        ASSERT_EQ(actual, expected) << "waited " << (ms) << " ms for: " #actual " == " #expected;                      \
    } while (0)

#define VD_WAIT_EQ(actual, expected) VD_WAIT_EQ_MS(actual, expected, VD_WAIT_DEFAULT_MS)
