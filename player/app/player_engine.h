// The wrapper of the outside playback engine APlayerCaller.dll. The library is loaded by name
// at run time; each export is bound at its first call, and a library or export that cannot be
// bound is the runtime's fatal error.
//
// Handles, windows, callbacks and message parameters are pointer-sized, so the 64-bit build
// passes them whole; the engine's other values (states, milliseconds, volume, item numbers)
// are 32-bit integers. Configuration items travel as decimal texts.
#pragma once

#include <windows.h>

#include <cstdint>

#include "player/web/types.h"

using EngineHandle = std::intptr_t;

// The five routines handed to the engine at creation, in this order.
using EngineMessageCallback = void(WINAPI*)(UINT message, WPARAM first, LPARAM second);
using EngineStateCallback = void(WINAPI*)(int old_state, int new_state);
using EngineEventCallback = void(WINAPI*)();
using EngineValueCallback = void(WINAPI*)(int value);
using EngineBufferCallback = void(WINAPI*)(int percent);

struct EngineCallbacks {
    EngineMessageCallback message = nullptr;
    EngineStateCallback state = nullptr;
    EngineEventCallback event_3 = nullptr;
    EngineValueCallback event_4 = nullptr;
    EngineBufferCallback buffering = nullptr;
};

constexpr int ENGINE_STATE_PAUSED = 3;
constexpr int ENGINE_STATE_PLAYING = 5;

constexpr char ENGINE_LIBRARY[] = "APlayerCaller.dll";

class PlayerEngine {
public:
    void destroy();
    // Stores the handle in g_engine_handle. Omitted values are passed as 0.
    EngineHandle create(HWND parent, int x, int y, int width, int height,
                        const EngineCallbacks& callbacks = {}, Optional<std::intptr_t> value_1 = {},
                        Optional<std::intptr_t> value_2 = {});
    void open(const TextValue& address);
    void pause();
    void play();
    void close();
    void set_window_rect(int x, int y, int width, int height);
    TextValue version();
    int state();
    HWND window();
    int duration();
    int position();
    int volume();
    // Below 0 is taken as 0, above 1000 as 1000.
    void set_volume(int volume);
    void set_position(int milliseconds);
    // Shows a text over the picture when the engine offers hints (item 601).
    void show_hint(int x, int y, const TextValue& text);
    void hide_hint();
    HWND window_handle();

    TextValue config_text_1();
    TextValue media_path();
    int config_number_5();
    int config_number_7();
    int set_logo(const TextValue& path);
    int config_number_41();
    int play_speed();
    void set_play_speed(int percent);
    // Below 1 is taken as 1, above 5 as 5.
    int set_render_mode(int mode);
    int render_mode();
    int config_number_202();
    bool picture_options_available();
    bool picture_enhance();
    void set_picture_enhance(int value);
    bool picture_compare();
    void set_picture_compare(int value);
    // Track names separated by ";".
    TextValue audio_track_list();
    int audio_track();
    void set_audio_track(int index);
    void set_sound_effect(int value);
    bool sound_effect();
    bool subtitle_available();
    TextValue config_text_502();
    // A subtitle file name, or "无" for the embedded subtitles.
    void set_subtitle_file(const TextValue& file_name);
    TextValue subtitle_file();
    void set_config_504(int value);
    bool config_flag_504();
    // Subtitle names separated by ";".
    TextValue subtitle_list();
    int subtitle_stream();
    void set_subtitle_stream(int index);
    bool hint_available();
    void set_hint_visible(int value);
    bool hint_visible();
    int hint_x();
    void set_hint_x(int x);
    int hint_y();
    void set_hint_y(int y);
    void set_hint_text(const TextValue& text);
    int config_number_1102();
    void set_config_1102(int value);

private:
    static TextValue config_text(int item);
    static int config_number(int item);
    static bool config_flag(int item);
    static int set_config_text(int item, const TextValue& value);
    static int set_config_number(int item, int value);
};

// The library the engine is bound from; the program keeps ENGINE_LIBRARY. Choosing another one
// drops the bindings made so far (tests bind a library that lacks exports).
void use_engine_library(const TextValue& file_name);

extern PlayerEngine* g_player;
extern EngineHandle g_engine_handle;
extern HWND g_player_window;
// Last state the engine reported; 0 at start.
extern int g_engine_state;
// Media duration in milliseconds, 0 when the media has none.
extern int g_play_duration;
// Last position read by the progress timer, in milliseconds.
extern int g_play_position;
// Ticks left before the hint is removed.
extern int g_hint_countdown;
// The volume the user chose, 0 to 1000.
extern int g_volume;
// How many times the engine was told to open or close media. Whoever changes the current media
// tells the engine so, and an action that let the user go on meanwhile (a room's page awaited)
// sees by it whether they did.
extern uint64_t g_media_changes;
