// The settings file Configure\配置.ini beside the program, and the colours it holds.
#pragma once

#include <windows.h>

#include "player/web/types.h"

extern COLORREF g_background_colour;
extern COLORREF g_text_colour;

// Program folder + "\Configure\配置.ini".
TextValue settings_file_path();
// Writes one value as its own entry; the Configure folder is made when it is missing.
bool write_setting(const TextValue& section, const TextValue& key, const TextValue& value);
// The value as text, empty when the file, section or key is missing.
TextValue read_setting(const TextValue& section, const TextValue& key);

// Paints the frame, the top bar, its buttons, the two labels and the lists in the two colours;
// a colour of 0 becomes 128 first.
void apply_colours();
