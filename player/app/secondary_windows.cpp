/*
 * Builds the form definitions of the audio-track, subtitle and media-information windows,
 * registers them with the gui layer on first use, and ties each window's events to handlers that
 * query or command the engine through g_player. Each form is built once into a function-local
 * static and handed out by reference. load registers all three forms before it asks the gui layer
 * to open one with MainWindow as owner. The track windows fill their list from the engine's
 * ";"-separated names and send the chosen row back as the track number, so a row number must equal
 * the engine's track number. Menu items of the main window reach these windows through
 * bind_secondary_windows.
 */
#include "player/app/secondary_windows.h"

#include <string>

#include "player/app/forms.h"
#include "player/app/player_engine.h"
#include "player/web/text.h"

namespace forms {
namespace {

// Shared shape of the two track windows: a fixed-border form 1000 by 500 at 50,50 holding one list
// view with an index column and a name column, each 50 wide until fit_list widens the name column
// on resize. Callers add their own menus and parts to the returned copy.
gui::FormDef track_window_form(gui::ObjectId id, const char* name, const char* caption, gui::ObjectId list,
                               const char* list_name, gui::Rect list_rect, const char* column) {
    gui::FormDef form;
    form.id = id;
    form.name = name;
    form.caption = caption;
    form.rect = {50, 50, 1000, 500};
    form.border = gui::Border::FIXED;
    form.visible = true;
    gui::ComponentDef view = component_of({list, list_name, gui::Kind::LIST_VIEW, 0, -1, list_rect, ""});
    view.columns = {{"索引", 50}, {column, 50}};
    form.components.push_back(view);
    return form;
}

gui::FormDef make_audio_track_window_form() {
    gui::FormDef form = track_window_form(AudioTrackWindow, "AudioTrackWindow", " 音轨   1.0.0.20190811",
                                          超级列表框_音轨, "超级列表框_音轨", {0, 0, 696, 376}, "音轨");
    // The first entry is the menu that on_audio_track_list_right_click pops up; the two entries
    // after it are the items that bind_audio_track_window gives handlers.
    form.menus = {
        {音轨菜单, 0, "音轨菜单", true},
        {菜单_选择音轨, 1, "选择音轨"},
        {菜单_音轨恢复默认, 1, "恢复默认"},
    };
    return form;
}

gui::FormDef make_subtitle_window_form() {
    gui::FormDef form = track_window_form(SubtitleWindow, "SubtitleWindow", " 字幕   1.0.1.20190812",
                                          超级列表框_字幕, "超级列表框_字幕", {0, 0, 856, 424}, "字幕");
    // The drop target is added to the form here, but it is tied to the list's window handle only
    // in on_subtitle_window_created, so files dropped on the list reach on_subtitle_file_dropped.
    form.components.push_back(
        component_of({拖放对象1, "拖放对象1", gui::Kind::DROP_TARGET, 0, -1, {624, 160, 56, 56}, "", false}));
    form.menus = {
        {字幕菜单, 0, "字幕菜单", true},
        {菜单_选择字幕, 1, "选择字幕"},
        {菜单_字幕恢复默认, 1, "恢复默认"},
    };
    return form;
}

gui::FormDef make_media_info_window_form() {
    gui::FormDef form;
    form.id = MediaInfoWindow;
    form.name = "MediaInfoWindow";
    form.rect = {50, 50, 804, 447};
    form.border = gui::Border::DEFAULT;
    form.visible = true;
    // The two labels carry the picture box's id, placing them on it. The path label's caption is
    // replaced by media_info_texts when the window is created, and the size label is then set to
    // "".
    const ComponentRow parts[] = {
        {media_info::图片框1, "图片框1", gui::Kind::PICTURE_BOX, 0, -1, {0, 0, 1056, 576}, ""},
        {media_info::透明标签_媒体路径, "透明标签_媒体路径", gui::Kind::TRANSPARENT_LABEL, media_info::图片框1, -1,
         {20, 20, 540, 24}, "媒体路径："},
        {media_info::透明标签_媒体大小, "透明标签_媒体大小", gui::Kind::TRANSPARENT_LABEL, media_info::图片框1, -1,
         {24, 64, 680, 40}, ""},
    };
    for (const ComponentRow& part : parts) form.components.push_back(component_of(part));
    return form;
}

}  // namespace

// Built on the first call and kept for the program's life, so register_forms and every later
// caller get the same object.
const gui::FormDef& audio_track_window_form() {
    static const gui::FormDef form = make_audio_track_window_form();
    return form;
}

const gui::FormDef& subtitle_window_form() {
    static const gui::FormDef form = make_subtitle_window_form();
    return form;
}

const gui::FormDef& media_info_window_form() {
    static const gui::FormDef form = make_media_info_window_form();
    return form;
}

}  // namespace forms

namespace {

using namespace forms;

// Column 0 holds the row index and column 1 the name. fit_list gives the name column the list
// width minus OTHER_COLUMNS_WIDTH; for example, a 696-wide list gets a 596-wide name column.
constexpr int NAME_COLUMN = 1;
constexpr int OTHER_COLUMNS_WIDTH = 100;
const char NO_SUBTITLE_LOADING[] = "字幕加载功能暂不可用，请稍后再试";
const char EMBEDDED_SUBTITLES[] = "无";

// The handlers capture the window's address, so they stay valid only while the gui layer keeps
// that Window object in place. The default-track item needs no window and is bound directly.
void bind_audio_track_window(gui::Window& window) {
    gui::Window* self = &window;
    window.on_created = [self] { on_audio_track_window_created(*self); };
    window.on_resized = [self] { on_audio_track_window_resized(*self); };
    auto& list = window.get<gui::ListView>(超级列表框_音轨);
    list.on_double_click = [self](int, int, int) { on_audio_track_list_double_click(*self); };
    list.on_right_click = [self] { on_audio_track_list_right_click(*self); };
    window.menu_item(菜单_选择音轨)->on_chosen = [self] { on_menu_select_audio_track(*self); };
    window.menu_item(菜单_音轨恢复默认)->on_chosen = on_menu_audio_track_default;
}

void bind_subtitle_window(gui::Window& window) {
    gui::Window* self = &window;
    window.on_created = [self] { on_subtitle_window_created(*self); };
    window.on_resized = [self] { on_subtitle_window_resized(*self); };
    auto& list = window.get<gui::ListView>(超级列表框_字幕);
    list.on_double_click = [self](int, int, int) { on_subtitle_list_double_click(*self); };
    list.on_right_click = [self] { on_subtitle_list_right_click(*self); };
    window.menu_item(菜单_选择字幕)->on_chosen = [self] { on_menu_select_subtitle(*self); };
    window.menu_item(菜单_字幕恢复默认)->on_chosen = on_menu_subtitle_default;
    window.get<gui::DropTarget>(拖放对象1).on_files_dropped = on_subtitle_file_dropped;
}

void bind_media_info_window(gui::Window& window) {
    gui::Window* self = &window;
    window.on_created = [self] { on_media_info_window_created(*self); };
}

// Registers the three forms once, at the first opening of any of them.
void register_forms() {
    // load calls this before every opening, and the flag keeps the forms from being registered
    // twice.
    static bool registered = false;
    if (registered) return;
    gui::register_form(audio_track_window_form(), bind_audio_track_window);
    gui::register_form(subtitle_window_form(), bind_subtitle_window);
    gui::register_form(media_info_window_form(), bind_media_info_window);
    registered = true;
}

void load(gui::ObjectId id, bool modal) {
    register_forms();
    // Called with modal false for the two track windows and true for the media info window, as the
    // menu handlers below pass.
    gui::load_window(id, gui::find_window(MainWindow), modal);
}

// Fills the list when the engine names a current track, and selects that track.
void show_tracks(int kind, int current, gui::ListView& list) {
    // A negative current track leaves the list empty and unselected. Otherwise row current is
    // selected, which works only because fill_track_list numbers its rows like the engine's
    // tracks; for example, current 2 with names "a;b;c" selects the row showing "c".
    if (current < 0) return;
    fill_track_list(kind, list);
    list.set_current(current);
    list.ensure_visible(current);
}

// The engine takes the list's current row as its track; without one nothing changes.
void choose_row(const gui::ListView& list, void (PlayerEngine::*set_track)(int)) {
    // The member pointer lets both track windows share this step: audio passes set_audio_track and
    // subtitles pass set_subtitle_stream. A list with no current row gives a negative value, and
    // then the engine is not called.
    int row = list.current();
    if (row >= 0) (g_player->*set_track)(row);
}

void fit_list(gui::ListView& list, int width, int height) {
    list.set_width(width);
    list.set_height(height);
    list.set_column_width(NAME_COLUMN, width - OTHER_COLUMNS_WIDTH);
}

}  // namespace

void on_menu_audio_tracks() { load(AudioTrackWindow, false); }
void on_menu_subtitle_list() { load(SubtitleWindow, false); }
void on_menu_media_info() { load(MediaInfoWindow, true); }

// The file dialog belongs to the main window. If that window is not found or the dialog returns
// false, the engine keeps its subtitles.
void on_menu_load_subtitle() {
    gui::Window* window = gui::find_window(MainWindow);
    if (!window) return;
    auto& dialog = window->get<gui::CommonDialog>(通用对话框_字幕);
    if (dialog.show()) g_player->set_subtitle_file(dialog.file_name());
}

// Goes through the same engine call as loading a file, with EMBEDDED_SUBTITLES as the file name.
void on_menu_embedded_subtitle() { g_player->set_subtitle_file(EMBEDDED_SUBTITLES); }

void fill_track_list(int kind, gui::ListView& list_view) {
    // The list is cleared first so that refilling it does not append to old rows. An unknown kind
    // gives an empty text to split.
    list_view.clear();
    TextValue names = kind == TRACK_KIND_AUDIO       ? g_player->audio_track_list()
                      : kind == TRACK_KIND_SUBTITLES ? g_player->subtitle_list()
                                                     : TextValue();
    std::vector<TextValue> parts = split_text(names, ";");
    for (size_t i = 0; i < parts.size(); ++i) {
        // The row's text is the decimal index i, so row r shows "r" and stands for engine track r.
        // The name goes into column 1.
        int row = list_view.insert_row(std::to_string(i));
        list_view.set_text(row, NAME_COLUMN, parts[i]);
    }
}

TextValue media_info_texts() { return "媒体路径：" + g_player->media_path(); }

void on_audio_track_window_created(gui::Window& window) {
    show_tracks(TRACK_KIND_AUDIO, g_player->audio_track(), window.get<gui::ListView>(超级列表框_音轨));
}

void on_audio_track_window_resized(gui::Window& window) {
    fit_list(window.get<gui::ListView>(超级列表框_音轨), window.client_width(), window.client_height());
}

void on_audio_track_list_double_click(gui::Window& window) { on_menu_select_audio_track(window); }

void on_audio_track_list_right_click(gui::Window& window) { window.popup_menu(音轨菜单); }

void on_menu_select_audio_track(gui::Window& window) {
    choose_row(window.get<gui::ListView>(超级列表框_音轨), &PlayerEngine::set_audio_track);
}

// The default for audio is engine track 0, the list's first row. The open window's selection is
// not moved.
void on_menu_audio_track_default() { g_player->set_audio_track(0); }

void on_subtitle_window_created(gui::Window& window) {
    auto& list = window.get<gui::ListView>(超级列表框_字幕);
    show_tracks(TRACK_KIND_SUBTITLES, g_player->subtitle_stream(), list);
    // Done in the created handler rather than in bind_subtitle_window, so the drop target is
    // registered on the list's handle after the window has been created.
    window.get<gui::DropTarget>(拖放对象1).register_on(list.hwnd());
}

// The list takes the window's outer size, so its lower and right edges lie under the border.
void on_subtitle_window_resized(gui::Window& window) {
    fit_list(window.get<gui::ListView>(超级列表框_字幕), window.width(), window.height());
}

void on_subtitle_list_double_click(gui::Window& window) { on_menu_select_subtitle(window); }

void on_subtitle_list_right_click(gui::Window& window) { window.popup_menu(字幕菜单); }

void on_menu_select_subtitle(gui::Window& window) {
    choose_row(window.get<gui::ListView>(超级列表框_字幕), &PlayerEngine::set_subtitle_stream);
}

void on_menu_subtitle_default() { g_player->set_subtitle_stream(0); }

// A dropped file goes to the engine only when the engine reports that subtitles are available.
// Otherwise the user hears a beep, sees an information box, and nothing is loaded.
void on_subtitle_file_dropped(const TextValue& text) {
    if (g_player->subtitle_available()) {
        g_player->set_subtitle_file(text);
        return;
    }
    gui::beep();
    gui::message_box(NO_SUBTITLE_LOADING, "信息：", MB_OK, nullptr);
}

void on_media_info_window_created(gui::Window& window) {
    window.get<gui::Label>(media_info::透明标签_媒体路径).set_caption(media_info_texts());
    window.get<gui::Label>(media_info::透明标签_媒体大小).set_caption("");
}

// The table pairs each picture-menu item with its parameterless handler. Items the main window's
// menu does not have are skipped, and the rest are still bound.
void bind_secondary_windows(gui::Window& main_window) {
    static const struct {
        gui::ObjectId item;
        void (*handler)();
    } MENU_HANDLERS[] = {
        {菜单_音轨列表, on_menu_audio_tracks},   {菜单_字幕列表, on_menu_subtitle_list},
        {菜单_媒体信息, on_menu_media_info},     {菜单_加载字幕, on_menu_load_subtitle},
        {菜单_内嵌字幕, on_menu_embedded_subtitle},
    };
    for (const auto& menu : MENU_HANDLERS) {
        if (gui::MenuItem* item = main_window.menu_item(menu.item)) item->on_chosen = menu.handler;
    }
}
