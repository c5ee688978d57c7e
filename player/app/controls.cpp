/*
 * Connects the main window's menus, styled buttons, drop target and bars to actions on the shared
 * engine g_player, and tracks the open media in g_current_title and g_current_address. The four
 * opening routes (menu, drop, link button, list row) all go through open_media, which stores the
 * title and address, optionally logs both, then opens the address. Stop clears both globals, so an
 * empty address means nothing is open. Handler tables pair control ids with functions, and
 * bind_controls walks them once to assign the events. The two picture options share one toggle
 * that refuses an unavailable or repeated switch with a beep and a box.
 */
#include "player/app/controls.h"

#include <shlwapi.h>

#include <climits>
#include <string>

#include "platform/gui/gui.h"
#include "player/app/engine_events.h"
#include "player/app/forms.h"
#include "player/app/globals.h"
#include "player/app/lists/media_lists.h"
#include "player/app/log.h"
#include "player/app/log_window.h"
#include "player/app/player_engine.h"
#include "player/app/settings.h"
#include "player/web/text.h"

// Also the title that the link button records in the history row.
const char UNTITLED_MEDIA[] = "无标题";

namespace {

using namespace forms;

// seek_relative ignores progress-bar moves shorter than this in either direction: a 4999 ms drag
// does nothing, while 5000 ms seeks.
constexpr int SEEK_THRESHOLD_MS = 5000;
constexpr int VOLUME_WHEEL_STEP = 5;
constexpr int VOLUME_HINT_X = 10;
constexpr int VOLUME_HINT_Y = 10;
constexpr int VOLUME_HINT_SECONDS = 3;

const char ADDRESS_PREFIX[] = "媒体链接地址：";
const char CHANGE_SEPARATOR[] = " 原 | 现 ";
const char INFO_CAPTION[] = "信息：";
const char VOLUME_CAPTION[] = "Volume：";
const char PICTURE_OPTIONS_UNAVAILABLE[] = "画质增强功能暂不可用，请稍后再试";

gui::Window* main_window() { return gui::find_window(MainWindow); }

// The two lines every media action writes: the prefix with the title, then the address.
void log_media(const char* prefix) {
    // Reads the globals, so callers must set them first; open_media does so before logging.
    append_log(prefix + g_current_title);
    append_log(ADDRESS_PREFIX + g_current_address);
}

void open_media(const TextValue& title, const TextValue& address, const char* log_prefix) {
    g_current_title = title;
    g_current_address = address;
    // List-row plays pass null, so reopening a recorded row writes no log.
    if (log_prefix) log_media(log_prefix);
    // Opens the stored global rather than the argument, so the player and later log lines see the
    // same address.
    g_player->open(g_current_address);
}

TextValue change_text(const TextValue& before, const TextValue& after) {
    return before + CHANGE_SEPARATOR + after;
}

// A beep and an ownerless box; nothing is logged.
void refuse(const char* text) {
    gui::beep();
    gui::message_box(text, INFO_CAPTION, MB_OK, nullptr);
}

// One switchable picture option of the engine and the refusals of a repeated switch.
struct PictureOption {
    // Pointers to member functions let one toggle routine drive both options; they are called on
    // g_player with ->*.
    bool (PlayerEngine::*is_on)();
    void (PlayerEngine::*set)(int);
    const char* already_on;
    const char* already_off;
};

const PictureOption PICTURE_ENHANCEMENT = {&PlayerEngine::picture_enhance,
                                           &PlayerEngine::set_picture_enhance,
                                           "画质增强已开启，请勿重复操作",
                                           "画质增强未开启，无法进行操作"};
const PictureOption PICTURE_COMPARISON = {&PlayerEngine::picture_compare,
                                          &PlayerEngine::set_picture_compare,
                                          "画质对比已开启，请勿重复操作",
                                          "画质对比未开启，无法进行操作"};

void toggle_picture_option(const PictureOption& option, bool on) {
    // Availability is checked before the current state, so an unavailable engine shows this text
    // even for a repeated switch.
    if (!g_player->picture_options_available()) {
        refuse(PICTURE_OPTIONS_UNAVAILABLE);
        return;
    }
    // Example: asking to enable enhancement while is_on already returns true shows already_on and
    // leaves the engine untouched.
    if ((g_player->*option.is_on)() == on) {
        refuse(on ? option.already_on : option.already_off);
        return;
    }
    (g_player->*option.set)(on ? 1 : 0);
}

// Clamps a 64-bit value to int. For example, 2147483000 ms plus 10 s gives INT_MAX instead of
// wrapping to a negative number.
int saturated(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

struct Handler {
    gui::ObjectId item;
    void (*handler)();
};

// Captureless lambdas convert to plain function pointers, which lets the bool-taking toggles sit
// in the same table as the no-argument handlers.
const Handler MENU_HANDLERS[] = {
    {菜单_打开文件, on_menu_open_file},
    {菜单_开启音效, on_menu_sound_effect_on},
    {菜单_关闭音效, on_menu_sound_effect_off},
    {菜单_画质增强, [] { toggle_picture_enhancement(true); }},
    {菜单_画质恢复, [] { toggle_picture_enhancement(false); }},
    {菜单_画质对比, [] { toggle_picture_comparison(true); }},
    {菜单_关闭对比, [] { toggle_picture_comparison(false); }},
    {菜单_关于程序, on_menu_about},
    {菜单_程序日志, on_menu_program_log},
};

const Handler BUTTON_HANDLERS[] = {
    {超级按钮_继续, on_resume_button_click},
    {超级按钮_暂停, on_pause_button_click},
    {超级按钮_停止, on_stop_button_click},
    {超级按钮_链接, on_link_button_click},
};

}  // namespace

TextValue file_title(const TextValue& path, bool keep_extension) {
    TextValue name = PathFindFileNameA(path.c_str());
    // A trailing "\" that is the second byte of a character does not end the name.
    if (!name.empty() && find_last_text(name, "\\") == static_cast<int32_t>(name.size())) return TextValue();
    if (keep_extension) return name;
    return name.substr(0, name.size() - path_extension(name).size());
}

void on_menu_open_file() {
    gui::Window* window = main_window();
    if (!window) return;
    auto& dialog = window->get<gui::CommonDialog>(通用对话框_文件);
    // A cancelled dialog opens nothing and logs nothing.
    if (!dialog.show()) return;
    open_media(file_title(dialog.file_name(), true), dialog.file_name(), "菜单打开媒体：");
}

void on_media_file_dropped(const TextValue& text) {
    open_media(file_title(text, true), text, "拖拽打开媒体：");
}

void on_link_button_click() {
    // The clipboard text is opened as it is, with no check that it is empty or a link.
    open_media(UNTITLED_MEDIA, gui::shell().clipboard_text(), "手动打开媒体：");
    // Appended after open_media so the row reads the globals it has just set.
    if (gui::Window* window = main_window())
        append_list_row(window->get<gui::ListView>(超级列表框_记录), g_current_title, g_current_address);
}

void play_list_row(gui::Window&, gui::ListView& list_view) {
    int row = list_view.current();
    // A current() below 0 means no row is selected.
    if (row < 0) return;
    open_media(list_view.text(row, LIST_TITLE_COLUMN), list_view.text(row, LIST_ADDRESS_COLUMN),
               nullptr);
}

void on_resume_button_click() {
    g_player->play();
    log_media("手动继续媒体：");
}

void on_pause_button_click() {
    g_player->pause();
    log_media("手动暂停媒体：");
}

void on_stop_button_click() {
    // With no address there is nothing to close: a fixed line is logged and the player is left
    // alone.
    if (g_current_address.empty()) {
        append_log("手动关闭媒体：无媒体");
        return;
    }
    // Logged before closing and clearing, because log_media reads the globals that are about to be
    // cleared.
    log_media("手动关闭媒体：");
    g_player->close();
    g_current_title.clear();
    g_current_address.clear();
}

void seek_relative(int seconds) {
    // The sum is widened to long long so that seconds * 1000 cannot overflow before saturation.
    // Example: position 61000 with seconds -10 gives 51000.
    if (seconds != 0) {
        g_player->set_position(saturated(g_play_position + static_cast<long long>(seconds) * 1000));
        return;
    }
    gui::Window* window = main_window();
    if (!window) return;
    int bar = window->get<gui::Bar>(多功能条_进度条).position();
    long long moved = static_cast<long long>(bar) - g_play_position;
    // Example: at position 60000, a bar at 66000 gives moved 6000 and the fast-forward prefix. A
    // bar at 57000 gives moved -3000, below the threshold, so nothing is logged or sought.
    const char* prefix = moved >= SEEK_THRESHOLD_MS    ? "鼠标快进媒体："
                         : -moved >= SEEK_THRESHOLD_MS ? "鼠标后退媒体："
                                                       : nullptr;
    if (!prefix) return;
    append_log(prefix + change_text(format_milliseconds(g_play_position, 0), format_milliseconds(bar, 0)));
    g_player->set_position(bar);
}

void on_progress_bar_changed() { seek_relative(0); }

void on_volume_bar_changed() {
    gui::Window* window = main_window();
    if (!window) return;
    int position = window->get<gui::Bar>(多功能条_音量条).position();
    // The old g_volume is logged before it is overwritten.
    append_log("改变媒体音量：" + change_text(std::to_string(g_volume), std::to_string(position)));
    g_volume = position;
    TextValue caption = VOLUME_CAPTION + std::to_string(g_volume);
    window->get<gui::Label>(标签_音量值).set_caption(caption);
    g_player->set_volume(g_volume);
    write_setting("音量", "数值", std::to_string(g_volume));
    show_player_hint(VOLUME_HINT_X, VOLUME_HINT_Y, caption, VOLUME_HINT_SECONDS);
}

void on_volume_bar_wheel(int steps, int) {
    // Only single-notch steps act. Example: a bar at 40 with steps -1 goes to 35.
    if (steps != 1 && steps != -1) return;
    gui::Window* window = main_window();
    if (!window) return;
    auto& bar = window->get<gui::Bar>(多功能条_音量条);
    bar.set_position(bar.position() + steps * VOLUME_WHEEL_STEP);
}

void toggle_picture_enhancement(bool on) { toggle_picture_option(PICTURE_ENHANCEMENT, on); }
void toggle_picture_comparison(bool on) { toggle_picture_option(PICTURE_COMPARISON, on); }

void on_menu_sound_effect_on() { g_player->set_sound_effect(1); }
void on_menu_sound_effect_off() { g_player->set_sound_effect(0); }

void on_menu_about() {
    gui::beep();
    // Unlike refuse, this box is owned by the main window, or by null when that window is not
    // found.
    gui::message_box("APlayer：" + g_player->version(), INFO_CAPTION, MB_OK, main_window());
}

void bind_controls(gui::Window& main_window) {
    for (const Handler& menu : MENU_HANDLERS) {
        // Menu items the window lacks are skipped; buttons, the drop target and the bars are
        // fetched with get without a null check.
        if (gui::MenuItem* item = main_window.menu_item(menu.item)) item->on_chosen = menu.handler;
    }
    for (const Handler& button : BUTTON_HANDLERS)
        main_window.get<gui::StyledButton>(button.item).on_click = button.handler;
    main_window.get<gui::DropTarget>(拖放对象_媒体).on_files_dropped = on_media_file_dropped;
    auto& progress = main_window.get<gui::Bar>(多功能条_进度条);
    progress.on_position_changed = on_progress_bar_changed;
    auto& volume = main_window.get<gui::Bar>(多功能条_音量条);
    volume.on_position_changed = on_volume_bar_changed;
    volume.on_wheel = on_volume_bar_wheel;
}
