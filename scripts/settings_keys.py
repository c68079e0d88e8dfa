#!/usr/bin/env python3
"""Lists settings keys spelt outside the settings groups' record files.

Every settings group has one record file pair, <group>_settings.h and
<group>_settings.cpp, that declares its keys as typed settings
(foundation/setting_value.h) and reads and writes them; the rest of the
program goes through the record. So outside the record files and the store's
own files, CI fails on
  - any call of a store key function (LSettingsRead, LSettingsWrite,
    LSettingsDelete, LSettingsExists, LSettingsFlagOn..., the obscured reads
    and writes, LSharedSettingsGet/Set and the like);
  - a call of a settings key's value function (SetValue, GetValue, ...), a
    typed key's construction or a tree function (LSettingsKey::ForPath,
    LSettingsDeleteTree ...) that spells a key name as a string literal.

Usage: settings_keys.py FOLDER [FOLDER ...]   (paths from the repository root;
the whole tree when none is given; tests/, fuzz/ and benchmarks/ are not
checked). Exit status 1 when an offender is found, each on its own line as
path:line: text.
"""
import pathlib
import re
import sys

# The store itself and the typed keys may call anything.
STORE_FILES = {
    "foundation/settings_store.h",
    "foundation/settings_store.cpp",
    "foundation/settings_file.h",
    "foundation/settings_file.cpp",
    "foundation/shared_settings.cpp",
    "foundation/setting_value.h",
}
RECORD_FILE = re.compile(r"_settings\.(h|cpp)$")
SKIPPED_FOLDERS = ("tests", "fuzz", "benchmarks", "build", ".git")

# Functions that reach a value of the store by section and name.
KEY_FUNCTION = re.compile(
    r"\b(LSettings(Read|ReadForUser|ReadLong|ReadInt|ReadInt64|ReadFloat|ReadObscured"
    r"|Write|WriteForUser|WriteObscured|WriteForProgram|WriteDigitForProgram"
    r"|Delete|DeleteTree|Exists|KeyExists|FlagOnUnlessZero|FlagOnWhenSet)"
    r"|LSharedSettings(Get|Set))\s*\("
)
# Calls that are fine with names made elsewhere, but not with a literal one:
# a key's value by name, a tree walk from a spelt path, a typed key built with
# a spelt section or name.
NAMED_CALL = re.compile(
    r"\.\s*(SetValue|GetValue|GetValueNoDefault|HasSubkey|DeleteSubkey)\s*\(\s*\""
    r"|\b(LSettingsKey\s*::\s*ForPath|LSettingsFindChild|LSettingsNextSubkey)\s*\([^;]*?\""
    r"|\bL(Text|Int|Int64|Float|Flag|Secret|SharedText)Setting\s*(\w+\s*)?[({]\s*([^,)};]*,\s*)?\""
)
COMMENT = re.compile(r"//.*?$|/\*.*?\*/", re.MULTILINE | re.DOTALL)


def strip_comments(text: str) -> str:
    """Comments blanked, line breaks kept, so line numbers stay."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def allowed(relative: str) -> bool:
    return relative in STORE_FILES or RECORD_FILE.search(relative) is not None


def offenders(root: pathlib.Path, folder: str) -> list[str]:
    found: list[str] = []
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        relative = path.relative_to(root).as_posix()
        if relative.split("/")[0] in SKIPPED_FOLDERS or allowed(relative):
            continue
        text = strip_comments(path.read_text(errors="replace"))
        for number, line in enumerate(text.splitlines(), 1):
            if KEY_FUNCTION.search(line) or NAMED_CALL.search(line):
                found.append(f"{relative}:{number}: {line.strip()}")
    return found


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    status = 0
    for folder in sys.argv[1:] or ["."]:
        for line in offenders(root, folder.rstrip("/")):
            print(line)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
