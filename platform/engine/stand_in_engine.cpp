// Stand-in for the outside playback engine APlayerCaller.dll. See stand_in_engine.h for the
// behaviour it documents; it decodes nothing and only keeps and paints the state a host sees.
#include "stand_in_engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

using MessageCallback = void(WINAPI*)(UINT message, WPARAM first, LPARAM second);
using StateCallback = void(WINAPI*)(int old_state, int new_state);
using EventCallback = void(WINAPI*)(void);
using ValueCallback = void(WINAPI*)(int value);
using BufferCallback = void(WINAPI*)(int percent);

// State numbers as the host receives them through callback 2. state_name indexes its table by
// them, so they must stay the dense range 0 to 6.
constexpr int STATE_CLOSED = 0;
constexpr int STATE_OPENING = 1;
constexpr int STATE_PAUSING = 2;
constexpr int STATE_PAUSED = 3;
constexpr int STATE_FINISHED = 4;
constexpr int STATE_PLAYING = 5;
constexpr int STATE_CLOSING = 6;

// Private messages posted to the engine window and dispatched by engine_window_proc. Being in the
// WM_APP range, they cannot clash with the dialog's own messages.
constexpr UINT MSG_STATE = WM_APP + 1;      // wParam old state, lParam new state
constexpr UINT MSG_BUFFERING = WM_APP + 2;  // wParam percent
constexpr UINT MSG_OPEN_STEP = WM_APP + 3;  // wParam open generation
// Timer id that APlayer_Create sets on the engine window. Every 250 ms on_clock checks for the end
// of the media and repaints the position.
constexpr UINT_PTR CLOCK_TIMER = 1;
constexpr UINT CLOCK_PERIOD_MS = 250;
// Volume starts at 500, and APlayer_SetVolume clamps every write into 0 to MAX_VOLUME.
constexpr int DEFAULT_VOLUME = 500;
constexpr int MAX_VOLUME = 1000;
// Configuration items this file reads or writes by number. Each also appears in CONFIG_DEFAULTS,
// so every engine holds a value for it from creation on.
constexpr int ITEM_MEDIA_PATH = 4;
constexpr int ITEM_AUDIO_TRACKS = 402;
constexpr int ITEM_AUDIO_TRACK = 403;
constexpr int ITEM_SUBTITLE_FILE = 503;
constexpr int ITEM_SUBTITLES = 505;
constexpr int ITEM_SUBTITLE_STREAM = 506;
constexpr int ITEM_HINT_VISIBLE = 602;
constexpr int ITEM_HINT_X = 606;
constexpr int ITEM_HINT_Y = 607;
constexpr int ITEM_HINT_TEXT = 612;
const char VERSION_TEXT[] = "1.0.0.1";
constexpr size_t JOURNAL_LIMIT = 1 << 20;
const char JOURNAL_FILE_VARIABLE[] = "STAND_IN_JOURNAL";

// A row of CONFIG_DEFAULTS. When writable is false, APlayer_SetConfigA refuses the item with -1,
// but StandIn_SetItem still writes it.
struct ConfigDefault {
    int item;
    const char* value;
    bool writable;
};

// The configuration items the engine knows, with their values before anyone writes them.
const ConfigDefault CONFIG_DEFAULTS[] = {
    {1, "", false},      {4, "", false},      {5, "0", false},     {7, "0", false},
    {37, "", true},      {41, "0", false},    {104, "100", true},  {201, "1", true},
    {202, "0", false},   {301, "1", false},   {305, "0", true},    {306, "0", true},
    {402, "", false},    {403, "0", true},    {407, "0", true},    {501, "1", false},
    {502, "", false},    {503, "", true},     {504, "0", true},    {505, "", false},
    {506, "0", true},    {601, "1", false},   {602, "0", true},    {606, "10", true},
    {607, "10", true},   {612, "", true},     {1102, "0", true},
};

// Linear search of CONFIG_DEFAULTS. It returns null for an item not in the table, and both setters
// treat that as a refusal.
const ConfigDefault* find_config_item(int item) {
    for (const ConfigDefault& entry : CONFIG_DEFAULTS)
        if (entry.item == item) return &entry;
    return nullptr;
}

// Per-engine state, allocated by APlayer_Create. Its address is the handle given to the host, and
// the same address sits in the window's DWLP_USER slot for the window procedure.
struct Engine {
    HWND window = nullptr;
    MessageCallback on_message = nullptr;
    StateCallback on_state = nullptr;
    BufferCallback on_buffering = nullptr;
    int state = STATE_CLOSED;
    int volume = DEFAULT_VOLUME;
    std::string address;
    int duration = 0;
    // Decided by APlayer_OpenA but acted on only when the posted open step runs.
    bool open_fails = false;
    // Raised by every open and close, and each open step carries the value it was posted with.
    // After an open posts step 1 and a close raises the value to 2, the late step 1 is ignored by
    // finish_opening.
    WPARAM open_generation = 0;
    long long base_position = 0;   // position when the clock last stopped or was set
    ULONGLONG playing_since = 0;   // tick when state 5 was entered or the position was set
    std::map<int, std::string> config;
    std::string text_out;          // the last text handed out; valid until the next one
};

std::mutex g_lock;  // guards the journal and the engine set
std::string g_journal;
std::set<Engine*> g_engines;
// Ninety minutes, 5,400,000 ms. Each APlayer_OpenA of a non-live address reads it, so changing it
// leaves media already open unchanged.
int g_media_duration = 90 * 60 * 1000;

// Formats one line of at most 1023 characters (vsnprintf cuts a longer one) and appends it under
// g_lock, file write included, so lines from different threads never interleave. Trimming example:
// at 1,048,577 bytes it drops everything up to the first newline at or after byte 524,289, keeping
// roughly the last half megabyte of whole lines.
void journal(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_lock);
    g_journal += line;
    g_journal += '\n';
    // Another process (a test of the whole program) reads the calls from the named file.
    if (const char* file_name = std::getenv(JOURNAL_FILE_VARIABLE); file_name && *file_name) {
        if (FILE* file = std::fopen(file_name, "ab")) {
            std::fprintf(file, "%s\n", line);
            std::fclose(file);
        }
    }
    // A long run keeps its most recent calls only.
    if (g_journal.size() > JOURNAL_LIMIT)
        g_journal.erase(0, g_journal.find('\n', g_journal.size() - JOURNAL_LIMIT / 2) + 1);
}

// A handle counts only while it is in g_engines. The pointer is compared, never dereferenced, so a
// destroyed or made-up handle gives null. The lock is released before the caller uses the result.
Engine* find_engine(intptr_t handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_engines.find(reinterpret_cast<Engine*>(handle));
    return it == g_engines.end() ? nullptr : *it;
}

bool is_live_address(const std::string& address) {
    return address.find("://") != std::string::npos;
}

// An empty address fails, and a live one succeeds without any check. A local one needs
// GetFileAttributesA to find it, which a directory also satisfies.
bool opens(const std::string& address) {
    if (address.empty()) return false;
    if (is_live_address(address)) return true;
    return GetFileAttributesA(address.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Stored position plus the ticks since playing began, counted only in state 5, then capped at a
// known duration. Example: base 1000 after 2500 ms of playing gives 3500, and with duration 3000
// it gives 3000. A live stream (duration 0) is never capped.
long long current_position(const Engine& engine) {
    long long position = engine.base_position;
    if (engine.state == STATE_PLAYING)
        position += static_cast<long long>(GetTickCount64() - engine.playing_since);
    if (engine.duration > 0) position = std::min<long long>(position, engine.duration);
    return position;
}

// Negative positions become 0. The tick origin restarts so that time played before the set is not
// added again.
void set_position(Engine& engine, long long position) {
    engine.base_position = std::max(0LL, position);
    engine.playing_since = GetTickCount64();
}

// Every state change is reported by a posted message, so the host sees it on its own thread,
// after the call that caused it has returned.
void change_state(Engine& engine, int new_state) {
    // Leaving playing freezes the position into base_position first, because current_position
    // stops adding elapsed time once the state changes. Entering playing restarts the tick origin.
    // A change to the same state is still posted.
    int old_state = engine.state;
    if (old_state == STATE_PLAYING) engine.base_position = current_position(engine);
    engine.state = new_state;
    if (new_state == STATE_PLAYING) engine.playing_since = GetTickCount64();
    // wParam carries the old state and lParam the new one; the invalidation redraws the status
    // line.
    PostMessageA(engine.window, MSG_STATE, static_cast<WPARAM>(old_state), new_state);
    InvalidateRect(engine.window, nullptr, TRUE);
}

// The names of a ";"-separated track list: a trailing separator adds no name.
int track_count(const std::string& names) {
    // Examples: an empty list gives 0, a;b gives 2, and a;b; also gives 2.
    if (names.empty()) return 0;
    int count = static_cast<int>(std::count(names.begin(), names.end(), ';')) + 1;
    return names.back() == ';' ? count - 1 : count;
}

// The name at a position of a track list, or "".
std::string track_name(const std::string& names, const std::string& position) {
    // The position must be a whole non-negative decimal text, or the result is empty. For
    // en;fr;de, position 1 skips one separator to offset 3 and returns fr. Position 2 finds no
    // further separator and returns de, up to the end. Position 3 runs out of separators and
    // returns empty.
    char* end = nullptr;
    long wanted = std::strtol(position.c_str(), &end, 10);
    if (position.empty() || *end || wanted < 0) return "";
    size_t from = 0;
    for (long i = 0; i < wanted; ++i) {
        from = names.find(';', from);
        if (from == std::string::npos) return "";
        ++from;
    }
    return names.substr(from, names.find(';', from) - from);
}

// A real engine switches only to a track the media has.
bool is_track_choice(const Engine& engine, int item, const std::string& value) {
    // Item 403 is checked against list 402, any other item against 505. For the list en;fr, 1 is
    // accepted while 2, -1 and 1x are refused; an empty list refuses every value.
    int list = item == ITEM_AUDIO_TRACK ? ITEM_AUDIO_TRACKS : ITEM_SUBTITLES;
    auto names = engine.config.find(list);
    char* end = nullptr;
    long index = std::strtol(value.c_str(), &end, 10);
    return !value.empty() && !*end && index >= 0 && names != engine.config.end() &&
           index < track_count(names->second);
}

void post_buffering(Engine& engine, int percent) {
    PostMessageA(engine.window, MSG_BUFFERING, static_cast<WPARAM>(percent), 0);
}

// Runs on the window thread from MSG_OPEN_STEP. A stale generation, or a state that has left
// opening (say through StandIn_FireState), drops the step. All messages are posted in order, so
// the host sees buffering 0, 50 and 100 before the change to playing.
void finish_opening(Engine& engine, WPARAM generation) {
    if (generation != engine.open_generation || engine.state != STATE_OPENING) return;
    if (engine.open_fails) {
        change_state(engine, STATE_CLOSED);
        return;
    }
    for (int percent : {0, 50, 100}) post_buffering(engine, percent);
    set_position(engine, 0);
    change_state(engine, STATE_PLAYING);
}

// Only playing media advances, so only then is the window repainted each tick. Reaching the
// duration moves 5 to 4 and pins the position there, from which a later play restarts at 0. A live
// stream never finishes.
void on_clock(Engine& engine) {
    if (engine.state != STATE_PLAYING) return;
    if (engine.duration > 0 && current_position(engine) >= engine.duration) {
        change_state(engine, STATE_FINISHED);
        engine.base_position = engine.duration;
    }
    InvalidateRect(engine.window, nullptr, TRUE);
}

// Milliseconds are cut to whole seconds: 3,725,400 ms is 3725 s, shown as 01:02:05. Hours do not
// wrap, so 100 hours shows as 100:00:00.
std::string clock_text(long long milliseconds) {
    long long seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// One label per state 0 to 6, and a fallback for any other number, which StandIn_FireState can
// set.
const char* state_name(int state) {
    static const char* const NAMES[] = {"已关闭", "正在打开", "正在暂停", "已暂停",
                                        "已播完", "正在播放", "正在关闭"};
    return state >= 0 && state <= STATE_CLOSING ? NAMES[state] : "未知";
}

// Fills the client area black and writes six 18-pixel status lines ending 8 pixels above the
// bottom. With a client height of 400, the first line starts at 284 and the last at 374. The hint
// item is drawn last, over the status lines.
void paint(Engine& engine) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(engine.window, &ps);
    RECT client;
    GetClientRect(engine.window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(200, 200, 200));

    std::string lines[6];
    lines[0] = std::string("状态：") + std::to_string(engine.state) + " " + state_name(engine.state);
    lines[1] = "媒体：" + engine.address;
    // The live display needs an open address. After APlayer_Close clears it, a zero duration shows
    // as 00:00:00 again.
    bool live = engine.duration == 0 && !engine.address.empty();
    lines[2] = "位置：" + clock_text(current_position(engine)) + " / " +
               (live ? std::string("直播") : clock_text(engine.duration));
    lines[3] = "音量：" + std::to_string(engine.volume);
    // Index 403 picks a name from list 402; an index outside the list shows no name.
    lines[4] = "音轨：" + track_name(engine.config[ITEM_AUDIO_TRACKS], engine.config[ITEM_AUDIO_TRACK]);
    std::string subtitle = engine.config[ITEM_SUBTITLE_FILE];
    // A loaded subtitle file (503) takes precedence over the chosen stream (506 from list 505).
    if (subtitle.empty()) subtitle = track_name(engine.config[ITEM_SUBTITLES], engine.config[ITEM_SUBTITLE_STREAM]);
    lines[5] = "字幕：" + subtitle;
    int y = client.bottom - 6 * 18 - 8;
    for (const std::string& line : lines) {
        TextOutA(dc, 10, y, line.c_str(), static_cast<int>(line.size()));
        y += 18;
    }

    // Only the exact text 1 shows the hint. Coordinates 606 and 607 go through atoi, so a
    // non-number places the hint at 0.
    if (engine.config[ITEM_HINT_VISIBLE] == "1") {
        const std::string& hint = engine.config[ITEM_HINT_TEXT];
        SetTextColor(dc, RGB(255, 220, 0));
        TextOutA(dc, std::atoi(engine.config[ITEM_HINT_X].c_str()),
                 std::atoi(engine.config[ITEM_HINT_Y].c_str()), hint.c_str(),
                 static_cast<int>(hint.size()));
    }
    SelectObject(dc, old_font);
    EndPaint(engine.window, &ps);
}

// WM_MOUSEMOVE (0x200) through WM_RBUTTONUP (0x205) covers moving, the left button's down, up and
// double click, and the right button's down and up; the wheel is added separately.
bool is_forwarded_mouse_message(UINT message) {
    return (message >= WM_MOUSEMOVE && message <= WM_RBUTTONUP) || message == WM_MOUSEWHEEL;
}

// A dialog procedure: TRUE marks a message as handled, and FALSE leaves it to the dialog manager.
// WM_INITDIALOG delivers the engine pointer given to CreateDialogIndirectParamA and stores it in
// DWLP_USER.
INT_PTR CALLBACK engine_window_proc(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, DWLP_USER, second);
        // Returning FALSE keeps the dialog manager from setting the focus.
        return FALSE;
    }
    auto* engine = reinterpret_cast<Engine*>(GetWindowLongPtrA(window, DWLP_USER));
    // Once APlayer_Destroy has cleared the slot, messages still queued, posted state changes
    // included, are dropped here.
    if (!engine) return FALSE;
    // Callbacks come last in each branch: the host may destroy the engine inside one.
    if (is_forwarded_mouse_message(message)) {
        // A clicked picture takes the focus, so the wheel messages come here too.
        if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) SetFocus(window);
        if (engine->on_message) engine->on_message(message, first, second);
        return FALSE;
    }
    switch (message) {
    case MSG_STATE:
        if (engine->on_state) engine->on_state(static_cast<int>(first), static_cast<int>(second));
        return TRUE;
    case MSG_BUFFERING:
        if (engine->on_buffering) engine->on_buffering(static_cast<int>(first));
        return TRUE;
    case MSG_OPEN_STEP:
        finish_opening(*engine, first);
        return TRUE;
    case WM_TIMER:
        if (first == CLOCK_TIMER) on_clock(*engine);
        return TRUE;
    // No erasing, because paint fills the whole client area itself.
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
        paint(*engine);
        return TRUE;
    // The status lines are anchored to the bottom, so a resize redraws the whole area.
    case WM_SIZE:
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    default:
        return FALSE;
    }
}

// A child dialog with no controls: its window class is the system dialog class "#32770".
HWND create_engine_window(HWND parent, Engine* engine) {
    // A template header followed by three zero words: no menu, the default class and an empty
    // title. Zero fill also gives no controls and zero size, which APlayer_Create replaces through
    // SetWindowPos. Dialog templates must be DWORD-aligned.
    struct {
        DLGTEMPLATE head;
        WORD menu, window_class, title;
    } __attribute__((aligned(4))) dialog = {};
    dialog.head.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL;
    return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &dialog.head, parent,
                                      engine_window_proc, reinterpret_cast<LPARAM>(engine));
}

// The pointer points into the engine's text_out. The next GetConfigA on the same engine replaces
// it, and destroying the engine frees it, so a caller must copy it first.
const char* hand_out(Engine& engine, const std::string& text) {
    engine.text_out = text;
    return engine.text_out.c_str();
}

}  // namespace

extern "C" {

// Journals before checking anything, so a refused call still shows. Returns 0 when parent is not a
// window or the window cannot be made. Defaults are copied before the window exists, so any paint
// finds every item.
intptr_t WINAPI APlayer_Create(HWND parent, int x, int y, int width, int height,
                               MessageCallback on_message, StateCallback on_state,
                               EventCallback, ValueCallback, BufferCallback on_buffering,
                               intptr_t option_1, intptr_t option_2, intptr_t reserved) {
    journal("APlayer_Create %d %d %d %d %lld %lld %lld", x, y, width, height,
            static_cast<long long>(option_1), static_cast<long long>(option_2),
            static_cast<long long>(reserved));
    if (!IsWindow(parent)) return 0;
    auto* engine = new Engine;
    engine->on_message = on_message;
    engine->on_state = on_state;
    engine->on_buffering = on_buffering;
    for (const ConfigDefault& entry : CONFIG_DEFAULTS) engine->config[entry.item] = entry.value;
    engine->window = create_engine_window(parent, engine);
    if (!engine->window) {
        delete engine;
        return 0;
    }
    // The template made a zero-size window; here it takes the host's rectangle without changing
    // z-order or activation.
    SetWindowPos(engine->window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetTimer(engine->window, CLOCK_TIMER, CLOCK_PERIOD_MS, nullptr);
    // Registered last, so find_engine accepts the handle only once the engine is complete.
    std::lock_guard<std::mutex> guard(g_lock);
    g_engines.insert(engine);
    return reinterpret_cast<intptr_t>(engine);
}

// Leaving g_engines first makes every later call with this handle return -1. Clearing DWLP_USER
// before DestroyWindow means that messages sent during destruction, and posted ones still queued,
// find no engine once it is deleted.
int WINAPI APlayer_Destroy(intptr_t handle) {
    journal("APlayer_Destroy");
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_engines.erase(engine);
    }
    SetWindowLongPtrA(engine->window, DWLP_USER, 0);
    DestroyWindow(engine->window);
    delete engine;
    return 0;
}

// A null address counts as empty, and any state goes to opening. The duration is fixed now (0 for
// a live address), and so is whether the open will fail, though the host learns that only from the
// posted step. MSG_STATE is posted before MSG_OPEN_STEP, so the host sees 0 to 1 before any
// buffering.
int WINAPI APlayer_OpenA(intptr_t handle, const char* address) {
    std::string text = address ? address : "";
    journal("APlayer_OpenA %s", text.c_str());
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    engine->address = text;
    engine->config[ITEM_MEDIA_PATH] = text;
    engine->duration = is_live_address(text) ? 0 : g_media_duration;
    engine->open_fails = !opens(text);
    set_position(*engine, 0);
    change_state(*engine, STATE_OPENING);
    // Raised before posting, so this step carries the current generation and any earlier pending
    // step becomes stale.
    PostMessageA(engine->window, MSG_OPEN_STEP, ++engine->open_generation, 0);
    return 0;
}

// Finished media restarts from 0, and paused media resumes from its frozen position. Every other
// state ignores the call, yet it still returns 0.
int WINAPI APlayer_Play(intptr_t handle) {
    journal("APlayer_Play");
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    if (engine->state == STATE_FINISHED) set_position(*engine, 0);
    if (engine->state == STATE_PAUSED || engine->state == STATE_FINISHED)
        change_state(*engine, STATE_PLAYING);
    return 0;
}

// Two posted changes, 5 to 2 and then 2 to 3; the first one freezes the position.
int WINAPI APlayer_Pause(intptr_t handle) {
    journal("APlayer_Pause");
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    if (engine->state == STATE_PLAYING) {
        change_state(*engine, STATE_PAUSING);
        change_state(*engine, STATE_PAUSED);
    }
    return 0;
}

// Closing while opening goes 1 to 6 to 0, and the pending step is dropped. An engine that is
// already closed posts nothing but is still cleared.
int WINAPI APlayer_Close(intptr_t handle) {
    journal("APlayer_Close");
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    ++engine->open_generation;  // a pending open step no longer applies
    if (engine->state != STATE_CLOSED) {
        change_state(*engine, STATE_CLOSING);
        change_state(*engine, STATE_CLOSED);
    }
    engine->address.clear();
    engine->config[ITEM_MEDIA_PATH].clear();
    engine->duration = 0;
    set_position(*engine, 0);
    return 0;
}

// An unknown handle reads as 0, the same value as the closed state.
int WINAPI APlayer_GetState(intptr_t handle) {
    journal("APlayer_GetState");
    Engine* engine = find_engine(handle);
    return engine ? engine->state : 0;
}

int WINAPI APlayer_GetDuration(intptr_t handle) {
    journal("APlayer_GetDuration");
    Engine* engine = find_engine(handle);
    return engine ? engine->duration : 0;
}

int WINAPI APlayer_GetPosition(intptr_t handle) {
    journal("APlayer_GetPosition");
    Engine* engine = find_engine(handle);
    return engine ? static_cast<int>(current_position(*engine)) : 0;
}

// A negative value becomes 0, and anything past the end is capped. With a duration of 5,400,000, a
// request for 6,000,000 becomes 5,400,000, and while playing, the next clock tick finishes the
// media. The state is left as it was.
int WINAPI APlayer_SetPosition(intptr_t handle, int milliseconds) {
    journal("APlayer_SetPosition %d", milliseconds);
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    if (engine->duration <= 0) return -1;  // a live stream cannot seek
    set_position(*engine, std::min(milliseconds, engine->duration));
    InvalidateRect(engine->window, nullptr, TRUE);
    return 0;
}

int WINAPI APlayer_GetVolume(intptr_t handle) {
    journal("APlayer_GetVolume");
    Engine* engine = find_engine(handle);
    return engine ? engine->volume : 0;
}

// For example, 1500 is kept as 1000 and -5 as 0.
int WINAPI APlayer_SetVolume(intptr_t handle, int volume) {
    journal("APlayer_SetVolume %d", volume);
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    engine->volume = std::clamp(volume, 0, MAX_VOLUME);
    InvalidateRect(engine->window, nullptr, TRUE);
    return 0;
}

HWND WINAPI APlayer_GetWindow(intptr_t handle) {
    journal("APlayer_GetWindow");
    Engine* engine = find_engine(handle);
    return engine ? engine->window : nullptr;
}

const char* WINAPI APlayer_GetVersion(intptr_t handle) {
    journal("APlayer_GetVersion");
    return find_engine(handle) ? VERSION_TEXT : "";
}

// An unknown item reads as an empty text, also handed out through the engine. An unknown handle
// gets a static empty text.
const char* WINAPI APlayer_GetConfigA(intptr_t handle, int item) {
    journal("APlayer_GetConfigA %d", item);
    Engine* engine = find_engine(handle);
    if (!engine) return "";
    auto it = engine->config.find(item);
    return hand_out(*engine, it == engine->config.end() ? std::string() : it->second);
}

// Journals before checking, so refused writes show too. Returns -1 for an unknown handle, an
// unknown or read-only item, or a track choice outside its list; a refused write changes nothing.
int WINAPI APlayer_SetConfigA(intptr_t handle, int item, const char* value) {
    std::string text = value ? value : "";
    journal("APlayer_SetConfigA %d %s", item, text.c_str());
    Engine* engine = find_engine(handle);
    const ConfigDefault* known = find_config_item(item);
    if (!engine || !known || !known->writable) return -1;
    if ((item == ITEM_AUDIO_TRACK || item == ITEM_SUBTITLE_STREAM) && !is_track_choice(*engine, item, text))
        return -1;
    engine->config[item] = text;
    InvalidateRect(engine->window, nullptr, TRUE);
    return 0;
}

// Copies at most capacity - 1 bytes plus the terminator and returns the whole length. With a
// 100-byte journal and capacity 50, 49 bytes are copied and 100 is returned. A null out, or a
// capacity of 0 or less, copies nothing, so a caller can ask for the length first.
int StandIn_GetJournal(char* out, int capacity) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (out && capacity > 0) {
        size_t count = std::min(g_journal.size(), static_cast<size_t>(capacity - 1));
        g_journal.copy(out, count);
        out[count] = '\0';
    }
    return static_cast<int>(g_journal.size());
}

void StandIn_ClearJournal(void) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_journal.clear();
}

// A negative duration becomes 0. Local media opened with duration 0 behaves like a live stream: no
// seeking, no end, and the live label.
void StandIn_SetMediaDuration(int milliseconds) {
    g_media_duration = std::max(0, milliseconds);
}

// Test exports write no journal line, so the journal holds only what the player asked. Any number
// is accepted, including the current state or one outside 0 to 6. The position is frozen or
// restarted as for a real change.
int StandIn_FireState(intptr_t handle, int new_state) {
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    change_state(*engine, new_state);
    return 0;
}

int StandIn_FireBuffering(intptr_t handle, int percent) {
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    post_buffering(*engine, percent);
    return 0;
}

// Unlike APlayer_SetConfigA, this ignores writability and the track-list check, but it still
// refuses items not in CONFIG_DEFAULTS.
int StandIn_SetItem(intptr_t handle, int item, const char* value) {
    Engine* engine = find_engine(handle);
    if (!engine || !find_config_item(item)) return -1;
    engine->config[item] = value ? value : "";
    InvalidateRect(engine->window, nullptr, TRUE);
    return 0;
}

// Any message can be posted. Only the mouse range and the wheel reach callback 1; the rest go to
// the window procedure's other cases. Returns -1 also when posting fails.
int StandIn_FireMouse(intptr_t handle, UINT message, WPARAM first, LPARAM second) {
    Engine* engine = find_engine(handle);
    if (!engine) return -1;
    return PostMessageA(engine->window, message, first, second) ? 0 : -1;
}

}  // extern "C"
