// The settings file Configure\配置.ini beside the program, and the colours it holds.
#pragma once

#include <windows.h>

#include "player/web/types.h"

extern COLORREF g_background_colour;
extern COLORREF g_text_colour;
// The engine's render mode as last read or chosen (1 to 5).
extern int g_render_mode;
// The engine's play speed in percent, read when SettingsWindow opens.
extern int g_play_speed;
// 0 while SettingsWindow is being filled (its change events do nothing then), 1 afterwards.
extern int g_settings_window_ready;

// Program folder + "\Configure", where the settings and the list files are kept.
TextValue configure_folder();
// Program folder + "\Configure\配置.ini".
TextValue settings_file_path();
// Writes one value as its own entry; the Configure folder is made when it is missing.
bool write_setting(const TextValue& section, const TextValue& key, const TextValue& value);
// The value as text, empty when the file, section or key is missing.
TextValue read_setting(const TextValue& section, const TextValue& key);
// The value read as a decimal integer (full-width digits too); 0 when missing or empty.
int read_setting_number(const TextValue& section, const TextValue& key);

// At start-up, once the engine exists: the volume, the three list files, the colours, the
// window size, the logo and the render mode, each with its correction; then the Configure
// folder is made when it is missing.
void load_settings();

// The outside services' addresses and keys. They live in the section [服务] of the settings file,
// each under its own name; a missing key gives the default, so a user who never touches them
// gets the public hosts, and one can follow a service that moves without a new build.
enum class ServiceSetting {
    HUYA_WEB_BASE,
    BILIBILI_LIVE_BASE,
    BILIBILI_API_BASE,
    KUGOU_ROOM_BASE,
    KUGOU_SERVICE_BASE,
    KUGOU_STREAM_BASE,
    DOUYU_WEB_BASE,
    DOUYU_STREAM_BASE,
    BILIBILI_STREAM_HOST_MARK,
    UPDATE_SERVICE_BASE,
    UPDATE_SERVICE_KEY,
    UPDATE_DOWNLOAD_TOKEN,
};
// The stored value, or the default when the key is missing.
TextValue service_setting(ServiceSetting setting);
// The key name under [服务] (the setting's own name).
const char* service_setting_name(ServiceSetting setting);

// Paints the frame, the top bar, its buttons, the two labels and the lists in the two colours;
// a colour of 0 becomes 128 first.
void apply_colours();
