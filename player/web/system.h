// File, folder, COM and window routines the player shares. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "types.h"

// A point on the screen, in pixels.
struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// True when a file or folder of that path exists.
bool file_exists(const TextValue& path);

// Deletes the file when possible; a failed deletion is ignored.
void delete_file(const TextValue& path);

// True when the path names an existing folder.
bool is_directory(const TextValue& path);

// Creates the folder and every missing folder above it; true when they all exist afterwards.
// The last component is a folder whether or not the path ends with "\".
bool make_directory_path(const TextValue& path);

// Initialises COM (apartment model) on the calling thread; true when COM is usable on it (also
// when it was initialised already). Only a successful call is undone by com_uninitialise.
bool com_initialise();

// Undoes one successful com_initialise of the calling thread; does nothing when there is none
// left to undo, so a failed initialise is never unbalanced.
void com_uninitialise();

// The mouse cursor's screen point; (0, 0) when it cannot be read.
ScreenPoint cursor_position();

// The window under the mouse cursor; null when none.
HWND window_at_cursor();

// The window's class name, at most 49 bytes; empty when it cannot be read.
TextValue window_class_name(HWND window);
