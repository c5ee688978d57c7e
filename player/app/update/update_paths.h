// Which paths an update may touch. Portable: no Windows API, so the native (sanitizer and
// fuzzer) build compiles it too.
//
// A record's pathName is relative to the program folder and begins with "\". The service's
// replies decide which files are written, so a pathName is used only when every component is a
// plain file or folder name: not empty, not "." or "..", without ":" (streams, drives), without
// other characters no file name may hold, not ending in "." or " " (the platform drops those,
// so "..." and ".. " would name something else), and not a device name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, CONIN$, CONOUT$, with or without an extension), and without bytes that form
// no character of code page 936. Texts are split at "\" only where it is a character of its
// own, never the second byte of one.
#pragma once

#include "player/web/types.h"

// The longest path the program's file routines take (the platform's MAX_PATH less its zero).
constexpr size_t UPDATE_PATH_LIMIT = 259;

// True when the pathName may be used under the program folder.
bool is_safe_path_name(const TextValue& path_name);

// The program folder (without a trailing "\") followed by the pathName; empty when the
// pathName is not safe or the path would be longer than UPDATE_PATH_LIMIT.
TextValue join_program_path(const TextValue& program_folder, const TextValue& path_name);

// True when the pathName names the program file itself: "\" followed by its file name, ASCII
// case ignored.
bool names_main_program(const TextValue& path_name, const TextValue& program_file_name);
