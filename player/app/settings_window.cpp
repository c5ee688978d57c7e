/*
 * Builds the SettingsWindow form from a table of parts and handles its events. On first use,
 * on_menu_settings registers the form with bind_settings_window; it then opens the window owned by
 * MainWindow, or brings forward the one already open. The created handler fills the two colour
 * pickers and the two combo boxes from the globals and the engine while g_settings_window_ready is
 * 0, then sets it to 1. A render mode or colour change takes effect at once and is written to the
 * settings file; a speed change goes only to the engine.
 */
#include "player/app/settings_window.h"

#include <iterator>
#include <string>

#include "player/app/forms.h"
#include "player/app/player_engine.h"
#include "player/app/settings.h"

namespace forms {
namespace {

using gui::Kind;

// Each row names a part's parent and page. Parts placed straight on 高级选择夹1 name the page they
// belong to; parts inside a picture box give -1, so each page's controls sit in that page's
// picture box.
const ComponentRow SETTINGS_PARTS[] = {
    {高级选择夹1, "高级选择夹1", Kind::PAGE_CONTROL, 0, -1, {0, 0, 1040, 536}, ""},
    {图片框_引擎, "图片框_引擎", Kind::PICTURE_BOX, 高级选择夹1, SETTINGS_PAGE_ENGINE, {1, 23, 1376, 713}, ""},
    {透明标签10, "透明标签10", Kind::TRANSPARENT_LABEL, 图片框_引擎, -1, {20, 20, 60, 24}, "渲染模式："},
    {组合框_渲染模式, "组合框_渲染模式", Kind::COMBO_BOX, 图片框_引擎, -1, {90, 22, 200, 20}, ""},
    {透明标签9, "透明标签9", Kind::TRANSPARENT_LABEL, 高级选择夹1, SETTINGS_PAGE_ENGINE, {24, 40, 72, 24}, ""},
    {图片框1, "图片框1", Kind::PICTURE_BOX, 高级选择夹1, SETTINGS_PAGE_PLAYBACK, {1, 23, 1376, 713}, ""},
    {透明标签_播放速度, "透明标签_播放速度", Kind::TRANSPARENT_LABEL, 图片框1, -1, {20, 20, 60, 24}, "播放速度："},
    {组合框_播放速度, "组合框_播放速度", Kind::COMBO_BOX, 图片框1, -1, {90, 22, 200, 20}, ""},
    {图片框_主题, "图片框_主题", Kind::PICTURE_BOX, 高级选择夹1, SETTINGS_PAGE_SKIN, {1, 23, 1087, 545}, ""},
    {透明标签1, "透明标签1", Kind::TRANSPARENT_LABEL, 图片框_主题, -1, {20, 20, 60, 24}, "背景颜色："},
    {颜色选择器_背景, "颜色选择器_背景", Kind::COLOUR_PICKER, 图片框_主题, -1, {90, 22, 390, 20}, ""},
    {透明标签2, "透明标签2", Kind::TRANSPARENT_LABEL, 图片框_主题, -1, {500, 20, 60, 24}, "文本颜色："},
    {颜色选择器_文本, "颜色选择器_文本", Kind::COLOUR_PICKER, 图片框_主题, -1, {570, 22, 390, 20}, ""},
};

gui::FormDef make_settings_window_form() {
    gui::FormDef form;
    form.id = SettingsWindow;
    form.name = "SettingsWindow";
    form.caption = "设置";
    form.rect = {50, 50, 985, 500};
    form.border = gui::Border::FIXED;
    form.visible = true;
    for (const ComponentRow& part : SETTINGS_PARTS) {
        gui::ComponentDef c = component_of(part);
        // The tab pages and list items are added here by id. The speed items must stay in the
        // order of PLAY_SPEEDS, and render mode item k stands for mode k+1.
        switch (part.id) {
            case 高级选择夹1: c.pages = {"引擎", "播放", "皮肤"}; break;
            case 组合框_渲染模式:
                c.items = {"Overlay（覆盖模式）", "Renderless（未渲染）", "EVR（增强型）", "EVRCP（增强自渲染）"};
                break;
            case 组合框_播放速度:
                c.items = {"0.25 X ", "0.50 X", "0.75 X", "1.00 X", "1.25 X", "1.50 X", "1.75 X", "2.00 X"};
                break;
            default: break;
        }
        form.components.push_back(c);
    }
    return form;
}

}  // namespace

const gui::FormDef& settings_window_form() {
    // Built on the first call only; every later caller gets the same definition.
    static const gui::FormDef form = make_settings_window_form();
    return form;
}

}  // namespace forms

namespace {

using namespace forms;

constexpr int RENDER_MODE_ENTRIES = 4;  // modes 1 to 4; the engine's mode 5 has no entry
const char NO_DURATION_TEXT[] = "当前媒体无播放时长，暂不支持设置";

gui::Window* settings_window() { return gui::find_window(SettingsWindow); }

// The speed entry for a percentage; an engine reporting 0 plays at normal speed.
int speed_entry(int percent) {
    // Example: 150 gives entry 5 and 0 gives 100, entry 3. A value not in PLAY_SPEEDS, such as
    // 110, gives -1, and the combo box is then left unselected.
    if (percent == 0) percent = 100;
    for (int entry = 0; entry < static_cast<int>(std::size(PLAY_SPEEDS)); ++entry) {
        if (PLAY_SPEEDS[entry] == percent) return entry;
    }
    return -1;
}

// Does nothing while the window is being filled. Otherwise the picker's colour goes into the given
// global, is written as a decimal number under [颜色], and everything is repainted with it.
void colour_changed(gui::ObjectId picker, COLORREF& colour, const char* key) {
    gui::Window* window = settings_window();
    if (g_settings_window_ready != 1 || !window) return;
    colour = window->get<gui::ColourPicker>(picker).colour();
    write_setting("颜色", key, std::to_string(colour));
    apply_colours();
}

}  // namespace

void on_menu_settings() {
    // The form is registered once per process; later choices reuse that registration.
    static bool registered = false;
    if (!registered) {
        gui::register_form(settings_window_form(), bind_settings_window);
        registered = true;
    }
    // Only one SettingsWindow exists at a time.
    if (gui::Window* open = settings_window()) {
        SetForegroundWindow(open->hwnd());
        return;
    }
    gui::load_window(SettingsWindow, gui::find_window(MainWindow), false);
}

void on_settings_window_created() {
    gui::Window* window = settings_window();
    if (!window) return;
    // Must come before the set_colour and set_selected calls, so that the change events they may
    // raise do nothing; it is set back to 1 only after everything is filled.
    g_settings_window_ready = 0;
    window->get<gui::ColourPicker>(颜色选择器_文本).set_colour(g_text_colour);
    window->get<gui::ColourPicker>(颜色选择器_背景).set_colour(g_background_colour);
    // An engine mode outside 1 to 4, such as 5, is still kept in g_render_mode, but no entry is
    // selected.
    g_render_mode = g_player->render_mode();
    if (g_render_mode >= 1 && g_render_mode <= RENDER_MODE_ENTRIES)
        window->get<gui::ComboBox>(组合框_渲染模式).set_selected(g_render_mode - 1);
    g_play_speed = g_player->play_speed();
    if (int entry = speed_entry(g_play_speed); entry >= 0)
        window->get<gui::ComboBox>(组合框_播放速度).set_selected(entry);
    g_settings_window_ready = 1;
}

// Example: entry 2 gives mode 3. It is applied to the engine, then stored under [引擎] 渲染引擎.
void on_render_mode_changed() {
    gui::Window* window = settings_window();
    if (g_settings_window_ready != 1 || !window) return;
    int entry = window->get<gui::ComboBox>(组合框_渲染模式).selected();
    if (entry < 0 || entry >= RENDER_MODE_ENTRIES) return;
    int mode = entry + 1;
    g_player->set_render_mode(mode);
    g_render_mode = mode;
    write_setting("引擎", "渲染引擎", std::to_string(mode));
}

// Does not check g_settings_window_ready. A hidden progress bar is taken to mean the media has no
// duration, so the handler beeps and shows an ownerless box instead of changing the speed.
void on_play_speed_changed() {
    gui::Window* main = gui::find_window(MainWindow);
    gui::Window* window = settings_window();
    if (!main || !window) return;
    if (!main->get<gui::Bar>(多功能条_进度条).visible()) {
        gui::beep();
        gui::message_box(NO_DURATION_TEXT, "", MB_OK, nullptr);
        return;
    }
    int entry = window->get<gui::ComboBox>(组合框_播放速度).selected();
    // Example: entry 6 sets 175 percent. The speed is not written to the settings file.
    if (entry >= 0 && entry < static_cast<int>(std::size(PLAY_SPEEDS))) g_player->set_play_speed(PLAY_SPEEDS[entry]);
}

void on_background_colour_changed() { colour_changed(颜色选择器_背景, g_background_colour, "背景颜色"); }
void on_text_colour_changed() { colour_changed(颜色选择器_文本, g_text_colour, "文本颜色"); }

void bind_settings_window(gui::Window& window) {
    window.on_created = on_settings_window_created;
    window.get<gui::ComboBox>(组合框_渲染模式).on_selection_made = on_render_mode_changed;
    window.get<gui::ComboBox>(组合框_播放速度).on_selection_made = on_play_speed_changed;
    window.get<gui::ColourPicker>(颜色选择器_背景).on_colour_chosen = on_background_colour_changed;
    window.get<gui::ColourPicker>(颜色选择器_文本).on_colour_chosen = on_text_colour_changed;
}

void bind_settings_menu(gui::Window& main_window) {
    // When the menu item is missing, nothing is bound.
    if (gui::MenuItem* item = main_window.menu_item(菜单_设置中心)) item->on_chosen = on_menu_settings;
}
