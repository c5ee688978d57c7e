/*
 * Wraps a player engine library whose exports are looked up by name on first use and cached in
 * g_library. Every PlayerEngine call passes the shared g_engine_handle that create stores. Most
 * settings go through two text exports keyed by item number. Reads parse the text as a number or
 * compare it with "1", and writes turn numbers into decimal text. open and close count media
 * changes in g_media_changes, and use_engine_library switches the file and clears the cache.
 */
#include "player/app/player_engine.h"

#include <algorithm>
#include <string>

#include "platform/gui/gui.h"
#include "player/web/text.h"

PlayerEngine* g_player = nullptr;
EngineHandle g_engine_handle = 0;
HWND g_player_window = nullptr;
int g_engine_state = 0;
int g_play_duration = 0;
int g_play_position = 0;
int g_hint_countdown = 0;
int g_volume = 0;
uint64_t g_media_changes = 0;

namespace {

// Indexes both EXPORT_NAMES and the function cache, so its order must match the names;
// EXPORT_COUNT sizes both arrays.
enum EngineExport {
    EXPORT_CREATE,
    EXPORT_DESTROY,
    EXPORT_OPEN,
    EXPORT_PLAY,
    EXPORT_PAUSE,
    EXPORT_CLOSE,
    EXPORT_GET_STATE,
    EXPORT_GET_DURATION,
    EXPORT_GET_POSITION,
    EXPORT_SET_POSITION,
    EXPORT_GET_VOLUME,
    EXPORT_SET_VOLUME,
    EXPORT_GET_WINDOW,
    EXPORT_GET_VERSION,
    EXPORT_GET_CONFIG,
    EXPORT_SET_CONFIG,
    EXPORT_COUNT,
};

const char* const EXPORT_NAMES[EXPORT_COUNT] = {
    "APlayer_Create",      "APlayer_Destroy",     "APlayer_OpenA",       "APlayer_Play",
    "APlayer_Pause",       "APlayer_Close",       "APlayer_GetState",    "APlayer_GetDuration",
    "APlayer_GetPosition", "APlayer_SetPosition", "APlayer_GetVolume",   "APlayer_SetVolume",
    "APlayer_GetWindow",   "APlayer_GetVersion",  "APlayer_GetConfigA",  "APlayer_SetConfigA",
};

// Results the program does not use are still read as 32-bit numbers: both calling conventions
// leave them in a register the caller may ignore.
using CreateFunction = EngineHandle(WINAPI*)(HWND, int, int, int, int, EngineMessageCallback,
                                             EngineStateCallback, EngineEventCallback,
                                             EngineValueCallback, EngineBufferCallback,
                                             std::intptr_t, std::intptr_t, std::intptr_t);
using HandleFunction = int(WINAPI*)(EngineHandle);
using ValueFunction = int(WINAPI*)(EngineHandle, int);
using TextFunction = int(WINAPI*)(EngineHandle, const char*);
using WindowFunction = HWND(WINAPI*)(EngineHandle);
using VersionFunction = const char*(WINAPI*)(EngineHandle);
using GetConfigFunction = const char*(WINAPI*)(EngineHandle, int);
using SetConfigFunction = int(WINAPI*)(EngineHandle, int, const char*);

// A null entry in functions means the export has not been bound yet.
struct EngineLibrary {
    TextValue file_name = ENGINE_LIBRARY;
    FARPROC functions[EXPORT_COUNT] = {};
};

EngineLibrary g_library;

// A lookup that returns null is not cached, so it is tried again on the next call.
FARPROC bind_export(EngineExport which) {
    FARPROC& function = g_library.functions[which];
    if (!function) function = gui::bind_outside_function(g_library.file_name, EXPORT_NAMES[which]);
    return function;
}

template <typename Function>
Function engine_function(EngineExport which) {
    // Through void(*)(): the one function pointer type every other converts from cleanly.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(bind_export(which)));
}

int call_with_handle(EngineExport which) {
    return engine_function<HandleFunction>(which)(g_engine_handle);
}

int call_with_value(EngineExport which, int value) {
    return engine_function<ValueFunction>(which)(g_engine_handle, value);
}

// A null text from the engine becomes the empty text.
TextValue text_result(const char* text) {
    return text ? TextValue(text) : TextValue();
}

// Item numbers passed to the get and set config exports.
constexpr int ITEM_TEXT_1 = 1;
constexpr int ITEM_MEDIA_PATH = 4;
constexpr int ITEM_NUMBER_5 = 5;
constexpr int ITEM_NUMBER_7 = 7;
constexpr int ITEM_LOGO = 37;
constexpr int ITEM_NUMBER_41 = 41;
constexpr int ITEM_PLAY_SPEED = 104;
constexpr int ITEM_RENDER_MODE = 201;
constexpr int ITEM_NUMBER_202 = 202;
constexpr int ITEM_PICTURE_OPTIONS = 301;
constexpr int ITEM_PICTURE_ENHANCE = 305;
constexpr int ITEM_PICTURE_COMPARE = 306;
constexpr int ITEM_AUDIO_TRACKS = 402;
constexpr int ITEM_AUDIO_TRACK = 403;
constexpr int ITEM_SOUND_EFFECT = 407;
constexpr int ITEM_SUBTITLE_AVAILABLE = 501;
constexpr int ITEM_TEXT_502 = 502;
constexpr int ITEM_SUBTITLE_FILE = 503;
constexpr int ITEM_504 = 504;
constexpr int ITEM_SUBTITLES = 505;
constexpr int ITEM_SUBTITLE_STREAM = 506;
constexpr int ITEM_HINT_AVAILABLE = 601;
constexpr int ITEM_HINT_VISIBLE = 602;
constexpr int ITEM_HINT_X = 606;
constexpr int ITEM_HINT_Y = 607;
constexpr int ITEM_HINT_TEXT = 612;
constexpr int ITEM_1102 = 1102;

constexpr int MAX_VOLUME = 1000;
constexpr int MIN_RENDER_MODE = 1;
constexpr int MAX_RENDER_MODE = 5;

}  // namespace

// Replacing g_library clears every cached function, so later calls bind against the new file.
void use_engine_library(const TextValue& file_name) {
    g_library = EngineLibrary();
    g_library.file_name = file_name;
}

// ---------------------------------------------------------------------------------------------
// Engine functions

void PlayerEngine::destroy() {
    call_with_handle(EXPORT_DESTROY);
}

EngineHandle PlayerEngine::create(HWND parent, int x, int y, int width, int height,
                                  const EngineCallbacks& callbacks,
                                  Optional<std::intptr_t> value_1,
                                  Optional<std::intptr_t> value_2) {
    // Callbacks are passed in the engine's fixed order. Missing optional values become 0, and the
    // last argument is always 0. The returned handle is kept for every later call.
    g_engine_handle = engine_function<CreateFunction>(EXPORT_CREATE)(
        parent, x, y, width, height, callbacks.message, callbacks.state, callbacks.event_3,
        callbacks.event_4, callbacks.buffering, value_1.value_or(0), value_2.value_or(0), 0);
    return g_engine_handle;
}

void PlayerEngine::open(const TextValue& address) {
    // The counter rises before the engine is asked, whatever the open then does; close does the
    // same.
    ++g_media_changes;
    engine_function<TextFunction>(EXPORT_OPEN)(g_engine_handle, address.c_str());
}

void PlayerEngine::pause() { call_with_handle(EXPORT_PAUSE); }
void PlayerEngine::play() { call_with_handle(EXPORT_PLAY); }
void PlayerEngine::close() {
    ++g_media_changes;
    call_with_handle(EXPORT_CLOSE);
}

void PlayerEngine::set_window_rect(int x, int y, int width, int height) {
    // With no flags and a null insert-after, which is HWND_TOP, this also moves the engine window
    // to the top of its siblings. The window is looked up through the export on each call.
    SetWindowPos(window(), nullptr, x, y, width, height, 0);
}

TextValue PlayerEngine::version() {
    return text_result(engine_function<VersionFunction>(EXPORT_GET_VERSION)(g_engine_handle));
}

int PlayerEngine::state() { return call_with_handle(EXPORT_GET_STATE); }

HWND PlayerEngine::window() {
    return engine_function<WindowFunction>(EXPORT_GET_WINDOW)(g_engine_handle);
}

int PlayerEngine::duration() { return call_with_handle(EXPORT_GET_DURATION); }
int PlayerEngine::position() { return call_with_handle(EXPORT_GET_POSITION); }
int PlayerEngine::volume() { return call_with_handle(EXPORT_GET_VOLUME); }

void PlayerEngine::set_volume(int volume) {
    // Out-of-range volumes are pulled in first: 1500 becomes 1000, -3 becomes 0.
    call_with_value(EXPORT_SET_VOLUME, std::clamp(volume, 0, MAX_VOLUME));
}

void PlayerEngine::set_position(int milliseconds) {
    call_with_value(EXPORT_SET_POSITION, milliseconds);
}

void PlayerEngine::show_hint(int x, int y, const TextValue& text) {
    // When the engine reports no hint support, nothing is set. Otherwise visibility is switched on
    // only if needed, then position and text are set, each by its own config call.
    if (!hint_available()) return;
    if (!hint_visible()) set_hint_visible(1);
    set_hint_x(x);
    set_hint_y(y);
    set_hint_text(text);
}

void PlayerEngine::hide_hint() {
    if (hint_visible()) set_hint_visible(0);
}

// Same result as window().
HWND PlayerEngine::window_handle() { return window(); }

// ---------------------------------------------------------------------------------------------
// Configuration items

TextValue PlayerEngine::config_text(int item) {
    return text_result(
        engine_function<GetConfigFunction>(EXPORT_GET_CONFIG)(g_engine_handle, item));
}

// Parses the item's text with decimal_int32.
int PlayerEngine::config_number(int item) { return decimal_int32(config_text(item)); }

// True only for the exact text "1"; "true", "2" or empty give false.
bool PlayerEngine::config_flag(int item) { return config_text(item) == "1"; }

int PlayerEngine::set_config_text(int item, const TextValue& value) {
    return engine_function<SetConfigFunction>(EXPORT_SET_CONFIG)(g_engine_handle, item,
                                                                 value.c_str());
}

// Numbers are sent as decimal text, e.g. 150 becomes "150".
int PlayerEngine::set_config_number(int item, int value) {
    return set_config_text(item, std::to_string(value));
}

TextValue PlayerEngine::config_text_1() { return config_text(ITEM_TEXT_1); }
TextValue PlayerEngine::media_path() { return config_text(ITEM_MEDIA_PATH); }
int PlayerEngine::config_number_5() { return config_number(ITEM_NUMBER_5); }
int PlayerEngine::config_number_7() { return config_number(ITEM_NUMBER_7); }
int PlayerEngine::set_logo(const TextValue& path) { return set_config_text(ITEM_LOGO, path); }
int PlayerEngine::config_number_41() { return config_number(ITEM_NUMBER_41); }
int PlayerEngine::play_speed() { return config_number(ITEM_PLAY_SPEED); }
void PlayerEngine::set_play_speed(int percent) { set_config_number(ITEM_PLAY_SPEED, percent); }

int PlayerEngine::set_render_mode(int mode) {
    // The mode is held to 1 to 5 before sending: 0 becomes 1, 9 becomes 5.
    return set_config_number(ITEM_RENDER_MODE, std::clamp(mode, MIN_RENDER_MODE, MAX_RENDER_MODE));
}

int PlayerEngine::render_mode() { return config_number(ITEM_RENDER_MODE); }
int PlayerEngine::config_number_202() { return config_number(ITEM_NUMBER_202); }
bool PlayerEngine::picture_options_available() { return config_flag(ITEM_PICTURE_OPTIONS); }
bool PlayerEngine::picture_enhance() { return config_flag(ITEM_PICTURE_ENHANCE); }
void PlayerEngine::set_picture_enhance(int value) { set_config_number(ITEM_PICTURE_ENHANCE, value); }
bool PlayerEngine::picture_compare() { return config_flag(ITEM_PICTURE_COMPARE); }
void PlayerEngine::set_picture_compare(int value) { set_config_number(ITEM_PICTURE_COMPARE, value); }
TextValue PlayerEngine::audio_track_list() { return config_text(ITEM_AUDIO_TRACKS); }
int PlayerEngine::audio_track() { return config_number(ITEM_AUDIO_TRACK); }
void PlayerEngine::set_audio_track(int index) { set_config_number(ITEM_AUDIO_TRACK, index); }
void PlayerEngine::set_sound_effect(int value) { set_config_number(ITEM_SOUND_EFFECT, value); }
bool PlayerEngine::sound_effect() { return config_flag(ITEM_SOUND_EFFECT); }
bool PlayerEngine::subtitle_available() { return config_flag(ITEM_SUBTITLE_AVAILABLE); }
TextValue PlayerEngine::config_text_502() { return config_text(ITEM_TEXT_502); }

void PlayerEngine::set_subtitle_file(const TextValue& file_name) {
    set_config_text(ITEM_SUBTITLE_FILE, file_name);
}

TextValue PlayerEngine::subtitle_file() { return config_text(ITEM_SUBTITLE_FILE); }
void PlayerEngine::set_config_504(int value) { set_config_number(ITEM_504, value); }
bool PlayerEngine::config_flag_504() { return config_flag(ITEM_504); }
TextValue PlayerEngine::subtitle_list() { return config_text(ITEM_SUBTITLES); }
int PlayerEngine::subtitle_stream() { return config_number(ITEM_SUBTITLE_STREAM); }
void PlayerEngine::set_subtitle_stream(int index) { set_config_number(ITEM_SUBTITLE_STREAM, index); }
bool PlayerEngine::hint_available() { return config_flag(ITEM_HINT_AVAILABLE); }
// The visible item takes 1 to show the hint and 0 to hide it, as show_hint and hide_hint pass.
void PlayerEngine::set_hint_visible(int value) { set_config_number(ITEM_HINT_VISIBLE, value); }
bool PlayerEngine::hint_visible() { return config_flag(ITEM_HINT_VISIBLE); }
int PlayerEngine::hint_x() { return config_number(ITEM_HINT_X); }
void PlayerEngine::set_hint_x(int x) { set_config_number(ITEM_HINT_X, x); }
int PlayerEngine::hint_y() { return config_number(ITEM_HINT_Y); }
void PlayerEngine::set_hint_y(int y) { set_config_number(ITEM_HINT_Y, y); }
void PlayerEngine::set_hint_text(const TextValue& text) { set_config_text(ITEM_HINT_TEXT, text); }
// Item 1102 is read as a number and written as decimal text, like the other numbered items.
int PlayerEngine::config_number_1102() { return config_number(ITEM_1102); }
void PlayerEngine::set_config_1102(int value) { set_config_number(ITEM_1102, value); }
