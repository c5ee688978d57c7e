#include "player/app/settings.h"

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/web/system.h"

COLORREF g_background_colour = 0;
COLORREF g_text_colour = 0;

namespace {

using namespace forms;

constexpr COLORREF FALLBACK_COLOUR = 128;  // red 128: black cannot be chosen
constexpr DWORD VALUE_BUFFER = 10240;

const gui::ObjectId BACKGROUND_PICTURES[] = {图片框_边框_顶边, 图片框_边框_底边, 图片框_边框_左边,
                                             图片框_边框_右边, 图片框_边框_左上, 图片框_边框_右上,
                                             图片框_边框_左下, 图片框_边框_右下, 图片框_顶部操作};
const gui::ObjectId SKIN_BUTTONS[] = {超级按钮_关闭, 超级按钮_最大化, 超级按钮_最小化};
const gui::ObjectId COLOURED_LABELS[] = {标签_进度, 标签_音量值};
const gui::ObjectId COLOURED_LISTS[] = {超级列表框_列表,     超级列表框_收藏,     超级列表框_记录,
                                        超级列表框_功能,     超级列表框_直播分类, 超级列表框_主播列表,
                                        超级列表框_直播地址};

}  // namespace

TextValue settings_file_path() { return gui::program_directory() + "\\Configure\\配置.ini"; }

bool write_setting(const TextValue& section, const TextValue& key, const TextValue& value) {
    TextValue folder = gui::program_directory() + "\\Configure";
    if (!is_directory(folder)) make_directory_path(folder);
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                      settings_file_path().c_str()) != FALSE;
}

TextValue read_setting(const TextValue& section, const TextValue& key) {
    TextValue value(VALUE_BUFFER, '\0');
    DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", &value[0], VALUE_BUFFER,
                                            settings_file_path().c_str());
    value.resize(length);
    return value;
}

void apply_colours() {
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
