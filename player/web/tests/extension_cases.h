// Paths and their extensions, shared by the portable test and the Windows check against the
// platform's own extension finder.
#pragma once

#include "player/web/types.h"

struct ExtensionCase {
    TextValue path;
    TextValue expected;
};

inline const ExtensionCase EXTENSION_CASES[] = {
    {"C:\\list.txt", ".txt"},
    {"C:\\a.b\\file", ""},
    {"archive.tar.gz", ".gz"},
    {"noext", ""},
    {"", ""},
    {"C:\\dir\\.hidden", ".hidden"},
    {"trailing.", "."},
    {"C:\\dir.d\\", ""},
    {"name.with space", ""},
    {"C:\\\xC5\xE4\xD6\xC3.ini", ".ini"},  // 配置
    {"C:\\\x95\x5C"
     "a.b",
     ".b"},
    {"C:\\x.\x95\x5C"
     "b",
     ".\x95\x5C"
     "b"},
    // 0x80 and 0xFF lead no character: the byte after them is read on its own.
    {"C:\\a\x80.txt", ".txt"},
    {"C:\\\xFF.txt", ".txt"},
    {"C:\\x.\xFF\\b", ""},
    {"C:\\x.\x80\\b", ""},
};
