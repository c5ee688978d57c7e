#include "system.h"

#include <objbase.h>
#include <shlwapi.h>

#include "text.h"

bool file_exists(const TextValue& path) {
    return PathFileExistsA(path.c_str()) == 1;
}

void delete_file(const TextValue& path) {
    DeleteFileA(path.c_str());
}

bool is_directory(const TextValue& path) {
    return PathIsDirectoryA(path.c_str()) == FILE_ATTRIBUTE_DIRECTORY;
}

bool make_directory_path(const TextValue& path) {
    if (path.empty()) return false;
    // Each folder in front of a "\" is created from the top down, as the platform's
    // MakeSureDirectoryPathExists does, but only at real separators: the platform call also
    // splits at the second byte 0x5C of a Chinese character and leaves a stray folder behind.
    // Prefixes that cannot be created (drives, shares, existing folders) are passed over; the
    // final test decides.
    const TextValue folder = folder_with_separator(path);
    for (size_t at : path_separators(folder)) {
        if (at > 0) CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
    }
    return is_directory(path);
}

namespace {

// Successful initialisations of this thread not yet undone.
thread_local int g_com_initialisations = 0;

}  // namespace

bool com_initialise() {
    const HRESULT result = CoInitialize(nullptr);
    if (FAILED(result)) return false;  // S_FALSE (already initialised) counts as success
    ++g_com_initialisations;
    return true;
}

void com_uninitialise() {
    if (g_com_initialisations == 0) return;
    --g_com_initialisations;
    CoUninitialize();
}

ScreenPoint cursor_position() {
    POINT point{};
    if (!GetCursorPos(&point)) return {};
    return {point.x, point.y};
}

HWND window_at_cursor() {
    const ScreenPoint at = cursor_position();
    return WindowFromPoint(POINT{at.x, at.y});
}

TextValue window_class_name(HWND window) {
    char name[50] = {};
    const int length = GetClassNameA(window, name, sizeof name);
    return length > 0 ? TextValue(name, static_cast<size_t>(length)) : TextValue();
}
