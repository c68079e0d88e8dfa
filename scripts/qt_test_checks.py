#!/usr/bin/env python3
"""Lists Qt Test check macros in the tests.

The tests are GoogleTest tests. Qt Test's check macros (QVERIFY, QCOMPARE,
QTRY_VERIFY, QTRY_COMPARE and their kin, QFAIL, QSKIP, QEXPECT_FAIL) only log
and return from the function they stand in when they fail: the GoogleTest
test goes on and passes, and nothing names the failed check. Waits go through
tests/support/wait_support.h (VD_WAIT_UNTIL, VD_WAIT_EQ) or
ASSERT_TRUE(QTest::qWaitFor(...)) instead.

It lists as well a truth check on a run-loop wait that returns a number
(LWaitForCondition and its kin return 1 when the condition held and 2 when
time ran out, both true): ASSERT_TRUE(LWaitForCondition(...)) can never fail.
Compare with kRunLoopWaitCondition instead.

Usage: qt_test_checks.py [FOLDER ...]   (paths from the repository root;
tests/ when none is given). Exit status 1 when a macro is found, each on its
own line as path:line: text.
"""
import pathlib
import re
import sys

CHECK = re.compile(r"\b(QVERIFY\w*|QCOMPARE\w*|QTRY_\w+|QFAIL|QSKIP|QEXPECT_FAIL)\s*\(")
# A truth check whose argument starts with a wait of foundation/run_loop_wait.h
# that returns a number (LWaitForWindowCloseTimeout returns a bool and is fine).
TRUTH_OF_NUMBER = re.compile(
    r"\b(?:EXPECT|ASSERT)_(?:TRUE|FALSE)\s*\(\s*(?:LRunLoopWait|LWaitForCondition|LWaitForSocketReadable"
    r"|LWaitForAnySocketReadable|LWaitForWindowClose|LWaitForWindowCloseOrSockets?)\s*\("
)
SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}


def offenders(root: pathlib.Path, folders):
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            lines = text.splitlines()
            for number, line in enumerate(lines, 1):
                code = line.split("//", 1)[0]  # a comment may name the macros
                if CHECK.search(code):
                    yield f"{path.relative_to(root)}:{number}: {line.strip()}"
            # The check and its wait may stand on two lines.
            code = "\n".join(line.split("//", 1)[0] for line in lines)
            for match in TRUTH_OF_NUMBER.finditer(code):
                number = code.count("\n", 0, match.start()) + 1
                yield f"{path.relative_to(root)}:{number}: {lines[number - 1].strip()} (always true: compare with kRunLoopWaitCondition)"


def main(argv):
    root = pathlib.Path(__file__).resolve().parent.parent
    found = list(offenders(root, argv[1:] or ["tests"]))
    for line in found:
        print(line)
    if found:
        print(
            "qt_test_checks: Qt Test check macros only log and return inside a GoogleTest test;"
            " use the waits of tests/support/wait_support.h; a run-loop wait's number is compared,"
            " not taken as true or false",
            file=sys.stderr,
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
