/*
 * Keeps the program's settings in "配置.ini" inside the Configure folder beside the program, read
 * and written through the Windows private-profile calls. load_settings runs at start-up: it reads
 * the volume, stored lists, colours, window size, logo and render mode, and pushes them into the
 * main window, the engine and the globals defined here. apply_colours then paints the main
 * window's frame, buttons, labels and lists from the colours read. Service settings live in their
 * own section and fall back to built-in defaults only when their key is absent.
 */
#include "player/app/settings.h"

#include <string>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/globals.h"
#include "player/app/lists/media_lists.h"
#include "player/app/player_engine.h"
#include "player/web/system.h"
#include "player/web/text.h"

COLORREF g_background_colour = 0;
COLORREF g_text_colour = 0;
int g_render_mode = 0;
int g_play_speed = 0;
int g_settings_window_ready = 0;

namespace {

using namespace forms;

constexpr COLORREF FALLBACK_COLOUR = 128;  // red 128: black cannot be chosen
// GetPrivateProfileStringA copies at most VALUE_BUFFER - 1 characters and returns the count
// copied, so a longer value comes back cut short.
constexpr DWORD VALUE_BUFFER = 10240;
constexpr int DEFAULT_VOLUME = 50;
constexpr int SMALLEST_KEPT_SIZE = 201;  // a stored size below it gives the default size
constexpr int DEFAULT_WIDTH = 1300;
constexpr int DEFAULT_HEIGHT = 650;
constexpr int DEFAULT_RENDER_MODE = 4;

// The lists in the order start-up reads them.
const struct {
    gui::ObjectId view;
    ListFileType file;
} STORED_LISTS[] = {
    {超级列表框_列表, LIST_FILE_PLAY_LIST},
    {超级列表框_收藏, LIST_FILE_FAVOURITES},
    {超级列表框_记录, LIST_FILE_HISTORY},
};

// These parts take the background colour in apply_colours; each skin button gets it for all three
// of its colours, while the labels and lists below take the text colour.
const gui::ObjectId BACKGROUND_PICTURES[] = {图片框_边框_顶边, 图片框_边框_底边, 图片框_边框_左边,
                                             图片框_边框_右边, 图片框_边框_左上, 图片框_边框_右上,
                                             图片框_边框_左下, 图片框_边框_右下, 图片框_顶部操作};
const gui::ObjectId SKIN_BUTTONS[] = {超级按钮_关闭, 超级按钮_最大化, 超级按钮_最小化};
const gui::ObjectId COLOURED_LABELS[] = {标签_进度, 标签_音量值};
const gui::ObjectId COLOURED_LISTS[] = {超级列表框_列表,     超级列表框_收藏,     超级列表框_记录,
                                        超级列表框_功能,     超级列表框_直播分类, 超级列表框_主播列表,
                                        超级列表框_直播地址};

constexpr char SERVICE_SECTION[] = "服务";

// Ties each ServiceSetting to its key in SERVICE_SECTION and to the value used when that key is
// absent.
struct ServiceSettingEntry {
    ServiceSetting setting;
    const char* name;
    const char* default_value;
};

// The update service has no default host: while it is empty no request is made.
const ServiceSettingEntry SERVICE_SETTINGS[] = {
    {ServiceSetting::HUYA_WEB_BASE, "HUYA_WEB_BASE", "https://www.huya.com"},
    {ServiceSetting::BILIBILI_LIVE_BASE, "BILIBILI_LIVE_BASE", "https://live.bilibili.com"},
    {ServiceSetting::BILIBILI_API_BASE, "BILIBILI_API_BASE", "https://api.live.bilibili.com"},
    {ServiceSetting::KUGOU_ROOM_BASE, "KUGOU_ROOM_BASE", "http://fanxing.kugou.com/"},
    {ServiceSetting::KUGOU_SERVICE_BASE, "KUGOU_SERVICE_BASE", "https://service.fanxing.kugou.com"},
    {ServiceSetting::KUGOU_STREAM_BASE, "KUGOU_STREAM_BASE", "https://fx.live.kugou.com"},
    {ServiceSetting::DOUYU_WEB_BASE, "DOUYU_WEB_BASE", "https://www.douyu.com"},
    {ServiceSetting::DOUYU_STREAM_BASE, "DOUYU_STREAM_BASE", "http://tx2play1.douyucdn.cn"},
    {ServiceSetting::BILIBILI_STREAM_HOST_MARK, "BILIBILI_STREAM_HOST_MARK", "bilivideo"},
    {ServiceSetting::UPDATE_SERVICE_BASE, "UPDATE_SERVICE_BASE", ""},
    {ServiceSetting::UPDATE_SERVICE_KEY, "UPDATE_SERVICE_KEY", "3b0c9a51f7e2d846c05ab19e7d3f6a28"},
    {ServiceSetting::UPDATE_DOWNLOAD_TOKEN, "UPDATE_DOWNLOAD_TOKEN", "wbqf"},
};

// A linear search over the table; the fallback only keeps the return a valid reference.
const ServiceSettingEntry& service_entry(ServiceSetting setting) {
    for (const ServiceSettingEntry& entry : SERVICE_SETTINGS) {
        if (entry.setting == setting) return entry;
    }
    return SERVICE_SETTINGS[0];  // unreachable: every setting has its entry
}

}  // namespace

const char* service_setting_name(ServiceSetting setting) { return service_entry(setting).name; }

TextValue service_setting(ServiceSetting setting) {
    const ServiceSettingEntry& entry = service_entry(setting);
    // A marker no value holds tells a missing key from an empty one.
    constexpr char MISSING[] = "\x01missing";
    // The buffer is sized before the call and trimmed to the returned length. A key that is
    // present but empty therefore yields "" and overrides a non-empty default; only an absent key,
    // section or file yields the marker and so the default.
    TextValue value(VALUE_BUFFER, '\0');
    DWORD length = GetPrivateProfileStringA(SERVICE_SECTION, entry.name, MISSING, &value[0], VALUE_BUFFER,
                                            settings_file_path().c_str());
    value.resize(length);
    return value == MISSING ? TextValue(entry.default_value) : value;
}

// write_setting creates this folder first, because the profile write cannot create missing
// folders.
TextValue configure_folder() { return gui::program_directory() + "\\Configure"; }

TextValue settings_file_path() { return configure_folder() + "\\配置.ini"; }

bool write_setting(const TextValue& section, const TextValue& key, const TextValue& value) {
    TextValue folder = configure_folder();
    if (!is_directory(folder)) make_directory_path(folder);
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                      settings_file_path().c_str()) != FALSE;
}

// An absent key, section or file reads as "".
TextValue read_setting(const TextValue& section, const TextValue& key) {
    TextValue value(VALUE_BUFFER, '\0');
    DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", &value[0], VALUE_BUFFER,
                                            settings_file_path().c_str());
    value.resize(length);
    return value;
}

int read_setting_number(const TextValue& section, const TextValue& key) {
    return decimal_int32(read_setting(section, key));
}

void load_settings() {
    gui::Window* window = gui::find_window(MainWindow);
    if (!window) return;
    // A stored volume of 0 reads as unset and becomes 50, so a chosen 0 does not survive a
    // restart.
    g_volume = read_setting_number("音量", "数值");
    if (g_volume == 0) g_volume = DEFAULT_VOLUME;
    // A different position runs the bar's own change handler at once.
    window->get<gui::Bar>(多功能条_音量条).set_position(g_volume);
    window->get<gui::Label>(标签_音量值).set_caption("Volume：" + std::to_string(g_volume));

    // Each list view is filled from its list file in STORED_LISTS order.
    for (const auto& list : STORED_LISTS) load_list_file(list.file, window->get<gui::ListView>(list.view));

    // A colour of 0 is kept here; apply_colours later replaces it with FALLBACK_COLOUR.
    g_background_colour = static_cast<COLORREF>(read_setting_number("颜色", "背景颜色"));
    g_text_colour = static_cast<COLORREF>(read_setting_number("颜色", "文本颜色"));

    // The stored sizes are applied first and then checked through the window's own width and
    // height, so each side below 201, a missing value included, gets its default on its own. For
    // example, a stored 800 by 150 gives 800 by 650.
    window->set_width(read_setting_number("窗口", "宽度"));
    window->set_height(read_setting_number("窗口", "高度"));
    if (window->width() < SMALLEST_KEPT_SIZE) window->set_width(DEFAULT_WIDTH);
    if (window->height() < SMALLEST_KEPT_SIZE) window->set_height(DEFAULT_HEIGHT);

    // An empty path falls back to Logo\Logo.jpg under the program directory. The engine gets the
    // path either way, and set_logo's result is not checked.
    g_logo_path = read_setting("Logo", "路径");
    if (g_logo_path.empty()) g_logo_path = gui::program_directory() + "\\Logo\\Logo.jpg";
    g_player->set_logo(g_logo_path);

    // A stored 0 reads as unset and becomes 4. g_render_mode keeps the value read, which
    // set_render_mode's result does not change.
    g_render_mode = read_setting_number("引擎", "渲染引擎");
    if (g_render_mode == 0) g_render_mode = DEFAULT_RENDER_MODE;
    g_player->set_render_mode(g_render_mode);

    // Makes sure the Configure folder exists even when nothing has been written yet.
    if (!is_directory(configure_folder())) make_directory_path(configure_folder());
}

void apply_colours() {
    // The fallback is written into the globals before the window lookup, so it holds even when the
    // main window is not found, and later readers see 128 instead of 0.
    if (g_background_colour == 0) g_background_colour = FALLBACK_COLOUR;
    if (g_text_colour == 0) g_text_colour = FALLBACK_COLOUR;
    gui::Window* window = gui::find_window(MainWindow);
    if (!window) return;
    for (gui::ObjectId id : BACKGROUND_PICTURES) window->get<gui::PictureBox>(id).set_back_colour(g_background_colour);
    for (gui::ObjectId id : SKIN_BUTTONS) {
        window->get<gui::StyledButton>(id).set_colours(g_background_colour, g_background_colour,
                                                       g_background_colour);
    }
    for (gui::ObjectId id : COLOURED_LABELS) window->get<gui::Label>(id).set_text_colour(g_text_colour);
    for (gui::ObjectId id : COLOURED_LISTS) window->get<gui::ListView>(id).set_text_colour(g_text_colour);
}
