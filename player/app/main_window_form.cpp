// MainWindow and the windows start-up loads, as form data.
#include "player/app/forms.h"
#include "player/app/pictures.h"

namespace forms {
namespace {

using gui::Column;
using gui::ComponentDef;
using gui::FormDef;
using gui::Kind;
using gui::MenuItemDef;
using gui::Rect;

// RGB packs red, green and blue into a COLORREF. STYLED_NORMAL has the same value as
// BOTTOM_BAR_COLOUR. The greys step up from the bottom bar (30,30,34) to the right panel
// (40,40,46) and then to button hover and focus.
constexpr COLORREF PLAYER_COLOUR = RGB(0, 0, 0);
constexpr COLORREF BOTTOM_BAR_COLOUR = RGB(30, 30, 34);
constexpr COLORREF RIGHT_PANEL_COLOUR = RGB(40, 40, 46);
constexpr COLORREF LIST_COLOUR = RGB(250, 250, 250);
constexpr COLORREF STYLED_NORMAL = RGB(30, 30, 34);
constexpr COLORREF STYLED_HOVER = RGB(60, 60, 70);
constexpr COLORREF STYLED_FOCUS = RGB(90, 90, 104);
constexpr COLORREF STYLED_TEXT = RGB(225, 225, 230);

// Resource id of the program icon, stored as the main form's icon_resource.
constexpr int ICON_PROGRAM = 1;

// The settings every component has. A parent of 0 places the component directly on the form. A
// page of -1 means it is not on a page; otherwise page is an index into the parent page control's
// pages.
struct Row {
    gui::ObjectId id;
    const char* name;
    Kind kind;
    gui::ObjectId parent;
    int page;
    Rect rect;
    bool visible;
    const char* caption;
};

// The components in creation order, parents first; rectangles as stored.
const Row MAIN_WINDOW_ROWS[] = {
    {图片框_播放界面, "图片框_播放界面", Kind::PICTURE_BOX, 0, -1, {544, -8, 376, 168}, true, ""},
    {拖放对象_媒体, "拖放对象_媒体", Kind::DROP_TARGET, 图片框_播放界面, -1, {279, 95, 48, 32}, false, ""},
    {图片框_顶部操作, "图片框_顶部操作", Kind::PICTURE_BOX, 0, -1, {64, 32, 232, 72}, false, ""},
    {超级按钮_最小化, "超级按钮_最小化", Kind::STYLED_BUTTON, 图片框_顶部操作, -1, {32, 24, 40, 32}, true, "最小化"},
    {超级按钮_最大化, "超级按钮_最大化", Kind::STYLED_BUTTON, 图片框_顶部操作, -1, {104, 16, 40, 32}, true, "最大化"},
    {超级按钮_关闭, "超级按钮_关闭", Kind::STYLED_BUTTON, 图片框_顶部操作, -1, {160, 16, 40, 32}, true, "关闭"},
    {图片框_边框_顶边, "图片框_边框_顶边", Kind::PICTURE_BOX, 0, -1, {48, 8, 272, 16}, false, ""},
    {图片框_边框_底边, "图片框_边框_底边", Kind::PICTURE_BOX, 0, -1, {48, 112, 272, 16}, false, ""},
    {图片框_边框_左边, "图片框_边框_左边", Kind::PICTURE_BOX, 0, -1, {32, 32, 16, 72}, false, ""},
    {图片框_边框_右边, "图片框_边框_右边", Kind::PICTURE_BOX, 0, -1, {312, 32, 16, 72}, false, ""},
    {图片框_边框_左上, "图片框_边框_左上", Kind::PICTURE_BOX, 0, -1, {16, 8, 24, 16}, false, ""},
    {图片框_边框_右上, "图片框_边框_右上", Kind::PICTURE_BOX, 0, -1, {328, 8, 24, 24}, false, ""},
    {图片框_边框_左下, "图片框_边框_左下", Kind::PICTURE_BOX, 0, -1, {8, 112, 32, 24}, false, ""},
    {图片框_边框_右下, "图片框_边框_右下", Kind::PICTURE_BOX, 0, -1, {328, 112, 32, 16}, false, ""},
    {图片框_底部操作, "图片框_底部操作", Kind::PICTURE_BOX, 0, -1, {0, 400, 968, 144}, true, ""},
    {多功能条_进度条, "多功能条_进度条", Kind::BAR, 图片框_底部操作, -1, {0, 0, 40, 10}, false, ""},
    {标签_进度, "标签_进度", Kind::LABEL, 图片框_底部操作, -1, {0, 32, 160, 20}, false, ""},
    {超级按钮_播放, "超级按钮_播放", Kind::STYLED_BUTTON, 图片框_底部操作, -1, {0, 50, 50, 48}, true, "播放"},
    {超级按钮_暂停, "超级按钮_暂停", Kind::STYLED_BUTTON, 图片框_底部操作, -1, {150, 50, 50, 48}, false, "暂停"},
    {超级按钮_继续, "超级按钮_继续", Kind::STYLED_BUTTON, 图片框_底部操作, -1, {200, 50, 50, 48}, false, "继续"},
    {超级按钮_停止, "超级按钮_停止", Kind::STYLED_BUTTON, 图片框_底部操作, -1, {250, 50, 50, 48}, true, "停止"},
    {超级按钮_链接, "超级按钮_链接", Kind::STYLED_BUTTON, 图片框_底部操作, -1, {300, 50, 50, 48}, true, "URL"},
    {多功能条_音量条, "多功能条_音量条", Kind::BAR, 图片框_底部操作, -1, {8, 128, 100, 12}, true, ""},
    {标签_音量值, "标签_音量值", Kind::LABEL, 图片框_底部操作, -1, {863, 103, 90, 20}, true, "Volume：1000"},
    {图片框_右部操作, "图片框_右部操作", Kind::PICTURE_BOX, 0, -1, {992, 0, 344, 648}, true, ""},
    {图片框_右部操作_按钮, "图片框_右部操作_按钮", Kind::PICTURE_BOX, 图片框_右部操作, -1, {31, 7, 216, 32}, true, ""},
    {超级按钮_列表_1, "超级按钮_列表_1", Kind::STYLED_BUTTON, 图片框_右部操作_按钮, -1, {8, 0, 50, 32}, true, "列表"},
    {超级按钮_收藏_2, "超级按钮_收藏_2", Kind::STYLED_BUTTON, 图片框_右部操作_按钮, -1, {56, 8, 40, 32}, true, "收藏"},
    {超级按钮_记录_3, "超级按钮_记录_3", Kind::STYLED_BUTTON, 图片框_右部操作_按钮, -1, {104, 8, 32, 32}, true, "记录"},
    {超级按钮_功能_4, "超级按钮_功能_4", Kind::STYLED_BUTTON, 图片框_右部操作_按钮, -1, {160, 8, 32, 32}, true, "功能"},
    {高级选择夹_列表, "高级选择夹_列表", Kind::PAGE_CONTROL, 图片框_右部操作, -1, {0, 48, 312, 552}, true, ""},
    {超级列表框_列表, "超级列表框_列表", Kind::LIST_VIEW, 高级选择夹_列表, PAGE_LIST, {24, 23, 216, 401}, true, ""},
    {拖放对象_列表, "拖放对象_列表", Kind::DROP_TARGET, 高级选择夹_列表, PAGE_LIST, {40, 80, 24, 24}, false, ""},
    {超级列表框_收藏, "超级列表框_收藏", Kind::LIST_VIEW, 高级选择夹_列表, PAGE_FAVOURITES, {40, 16, 216, 160}, true, ""},
    {超级列表框_记录, "超级列表框_记录", Kind::LIST_VIEW, 高级选择夹_列表, PAGE_HISTORY, {32, 32, 168, 184}, true, ""},
    {高级选择夹_功能, "高级选择夹_功能", Kind::PAGE_CONTROL, 高级选择夹_列表, PAGE_FUNCTIONS, {63, 47, 216, 384}, true, ""},
    {超级列表框_功能, "超级列表框_功能", Kind::LIST_VIEW, 高级选择夹_功能, 0, {16, 80, 184, 272}, true, ""},
    {超级列表框_直播分类, "超级列表框_直播分类", Kind::LIST_VIEW, 高级选择夹_功能, 1, {0, 40, 200, 200}, true, ""},
    {超级列表框_主播列表, "超级列表框_主播列表", Kind::LIST_VIEW, 高级选择夹_功能, 2, {0, 24, 192, 104}, true, ""},
    {超级列表框_直播地址, "超级列表框_直播地址", Kind::LIST_VIEW, 高级选择夹_功能, 2, {8, 168, 1194, 100}, true, ""},
    {通用对话框_文件, "通用对话框_文件", Kind::COMMON_DIALOG, 0, -1, {120, 576, 40, 32}, false, ""},
    {通用对话框_字幕, "通用对话框_字幕", Kind::COMMON_DIALOG, 0, -1, {760, 560, 40, 32}, false, ""},
    {时钟_进度条, "时钟_进度条", Kind::TIMER, 0, -1, {376, 568, 48, 40}, false, ""},
    {时钟_销毁提示, "时钟_销毁提示", Kind::TIMER, 0, -1, {520, 576, 48, 32}, false, ""},
    {时钟_纯净模式, "时钟_纯净模式", Kind::TIMER, 0, -1, {448, 576, 40, 32}, false, ""},
    {标签_快捷键, "标签_快捷键", Kind::LABEL, 0, -1, {496, 256, 72, 56}, false, ""},
};

// Shared by the play list and the favourites list. A width of 0, as for Url, keeps a column that
// carries data without showing it.
const std::vector<Column> MEDIA_LIST_COLUMNS = {{"ID", 50}, {"Name", 50}, {"Url", 0}};

// Settings of each kind beyond the common ones.
void complete(ComponentDef& c) {
    using namespace pictures;
    // Settings are applied in three passes: kind first, then cursor, then id. Because the id
    // switch runs last, any colour it sets replaces the one the kind gave.
    switch (c.kind) {
        case Kind::STYLED_BUTTON:
            c.back_colour = STYLED_NORMAL;
            c.hover_colour = STYLED_HOVER;
            c.focus_colour = STYLED_FOCUS;
            c.text_colour = STYLED_TEXT;
            // Each styled button asks for its own pictures by id.
            c.pictures = button_pictures(c.id);
            break;
        case Kind::LIST_VIEW: c.back_colour = LIST_COLOUR; break;
        case Kind::LABEL: c.back_colour = BOTTOM_BAR_COLOUR; break;
        default: break;
    }
    // System cursors for the eight frame pictures, matching the direction each one sizes.
    // North-south is for top and bottom, west-east for the sides, NW-SE for top-left and
    // bottom-right, and NE-SW for the other two corners.
    static const struct {
        gui::ObjectId id;
        LPCSTR cursor;
    } FRAME_CURSORS[] = {
        {图片框_边框_顶边, IDC_SIZENS},   {图片框_边框_底边, IDC_SIZENS},   {图片框_边框_左边, IDC_SIZEWE},
        {图片框_边框_右边, IDC_SIZEWE},   {图片框_边框_左上, IDC_SIZENWSE}, {图片框_边框_右上, IDC_SIZENESW},
        {图片框_边框_左下, IDC_SIZENESW}, {图片框_边框_右下, IDC_SIZENWSE},
    };
    // Components not in the table keep the cursor the definition starts with.
    for (const auto& frame : FRAME_CURSORS) {
        if (frame.id == c.id) c.cursor = frame.cursor;
    }
    switch (c.id) {
        case 图片框_播放界面: c.back_colour = PLAYER_COLOUR; break;
        case 图片框_底部操作: c.back_colour = BOTTOM_BAR_COLOUR; break;
        case 图片框_右部操作:
        case 图片框_右部操作_按钮: c.back_colour = RIGHT_PANEL_COLOUR; break;
        // The progress bar runs 0 to 100 and starts at 30. The volume bar runs 0 to 1000, the same
        // range PlayerEngine::set_volume clamps to, and starts at 50.
        case 多功能条_进度条:
            c.maximum = 100;
            c.position = 30;
            break;
        case 多功能条_音量条:
            c.maximum = 1000;
            c.position = 50;
            break;
        // Titles in page index order; the rows place the four lists on these pages through the
        // PAGE_ constants.
        case 高级选择夹_列表:
            c.pages = {"列表", "收藏", "记录", "功能"};
            c.pictures = page_pictures();
            break;
        // Page indices match the rows. 超级列表框_功能 sits on page 0 and 超级列表框_直播分类 on page 1.
        // 超级列表框_主播列表 and 超级列表框_直播地址 share page 2.
        case 高级选择夹_功能: c.pages = {"平台", "列表", "主播"}; break;
        case 超级列表框_列表:
        case 超级列表框_收藏:
            c.columns = MEDIA_LIST_COLUMNS;
            c.owner_data = true;
            break;
        // History has the same layout as the media lists, but names its third column URL rather
        // than Url.
        case 超级列表框_记录:
            c.columns = {{"ID", 50}, {"Name", 50}, {"URL", 0}};
            c.owner_data = true;
            break;
        case 超级列表框_功能: c.pictures = site_pictures(); break;  // no columns: no header
        case 超级列表框_直播分类:
            // Only ID and name are shown; the four zero-width columns carry the category's data.
            c.columns = {{"ID", 50}, {"名称", 200}, {"地址", 0}, {"标识", 0}, {"图片", 0}, {"备用", 0}};
            c.owner_data = true;
            break;
        case 超级列表框_主播列表:
            // Three columns are visible; viewers, key, picture address and spare parameter are
            // carried at width 0.
            c.columns = {{"ID", 50},      {"主播名称", 100}, {"房间标题", 250}, {"在线观众", 0},
                         {"唯一标识", 0}, {"图片地址", 0},   {"备用参数", 0}};
            c.owner_data = true;
            break;
        // Unlike the other lists with columns, this one leaves owner_data at its default.
        case 超级列表框_直播地址: c.columns = {{"清晰度", 50}, {"直链地址", 200}}; break;
        // Descriptions and their pattern lists alternate, separated by '|'; patterns within a list
        // are separated by ';'.
        case 通用对话框_文件:
            c.filter =
                "媒体文件 | *.mkv;*.avi;*.wmv;*.wm;*.wmp;*.asf;*.ram;*.rm;*.rmvb;*.rp;*.rpm;*.rt;*.smi;"
                "*.smil;*.mov;*.qt;*.f4v;*.flv;*.hlv;*.m4b;*.m4p;*.m4v;*.mp4;*.mpeg4;*.3g2;*.3gp;*.3gp2;"
                "*.3gpp;|全部文件 | *.*";
            break;
        case 通用对话框_字幕:
            c.filter = "字幕文件（*.srt;*.ass;*.ssa;*.smi;*.idx;*.sub;*.sup）| "
                       "*.srt;*.ass;*.ssa;*.smi;*.idx;*.sub;*.sup|全部文件 | *.*";
            break;
        default: break;
    }
}

// Each item is an id, a nesting level and a caption. Level 0 starts one of the popup menus that
// main_window.cpp shows by id. Levels 1 and 2 nest under the latest item of the level above, and
// "-" with id 0 is a separator line.
const std::vector<MenuItemDef> MAIN_WINDOW_MENUS = {
    {播放界面菜单, 0, "播放界面菜单", true},
    {菜单_打开文件, 1, "打开文件"},
    {菜单_媒体声音, 1, "媒体声音"},
    {菜单_音轨列表, 2, "音轨列表"},
    {0, 2, "-"},
    {菜单_开启音效, 2, "开启音效"},
    {菜单_关闭音效, 2, "关闭音效"},
    {0, 1, "-"},
    {菜单_媒体字幕, 1, "媒体字幕"},
    {菜单_字幕列表, 2, "字幕列表"},
    {0, 2, "-"},
    {菜单_加载字幕, 2, "加载字幕"},
    {菜单_内嵌字幕, 2, "内嵌字幕"},
    {菜单_画质色彩, 1, "画质色彩"},
    {菜单_画质增强, 2, "画质增强"},
    {菜单_画质恢复, 2, "画质恢复"},
    {0, 2, "-"},
    {菜单_画质对比, 2, "画质对比"},
    {菜单_关闭对比, 2, "关闭对比"},
    {0, 1, "-"},
    {菜单_设置中心, 1, "设置中心"},
    {0, 1, "-"},
    {菜单_播放模式, 1, "播放模式"},
    {菜单_普通模式, 2, "普通模式", true},
    {菜单_精简模式, 2, "精简模式"},
    {菜单_全屏模式, 2, "全屏模式"},
    {菜单_纯净模式, 2, "纯净模式"},
    {0, 1, "-"},
    {菜单_相关信息, 1, "相关信息"},
    {菜单_媒体信息, 2, "媒体信息", true},
    {菜单_关于程序, 2, "关于程序"},
    {菜单_程序日志, 2, "程序日志"},

    {列表菜单, 0, "列表菜单", true},
    {菜单_添加媒体, 1, "添加媒体"},
    {菜单_修改媒体, 1, "修改媒体"},
    {菜单_收藏媒体, 1, "收藏媒体"},
    {菜单_播放媒体, 1, "播放媒体"},
    {菜单_删除媒体, 1, "删除媒体"},
    {菜单_清空列表, 1, "清空列表"},
    {菜单_重复检测, 1, "重复检测"},

    {收藏菜单, 0, "收藏菜单", true},
    {菜单_播放收藏, 1, "播放收藏"},
    {菜单_取消收藏, 1, "取消收藏"},
    {菜单_清空收藏, 1, "清空收藏"},
    {菜单_删除重复, 1, "删除重复"},

    {记录菜单, 0, "记录菜单", true},
    {菜单_播放记录, 1, "播放记录"},
    {菜单_收藏记录, 1, "收藏记录"},
    {菜单_保存记录, 1, "保存记录"},
    {菜单_清空记录, 1, "清空记录"},

    {直播分类菜单, 0, "直播分类菜单", true},
    {菜单_刷新分类, 1, "刷新分类"},

    {直播列表菜单, 0, "直播列表菜单", true},
    {菜单_播放, 1, "播放"},
    {菜单_下一页, 1, "下一页"},

    {直播地址菜单, 0, "直播地址菜单", true},
    {菜单_选择清晰度, 1, "选择清晰度"},
};

// The form starts hidden. main_window_probe looks for a visible window whose caption equals this
// text decoded as code page 936.
FormDef make_main_window_form() {
    FormDef form;
    form.id = MainWindow;
    form.name = "MainWindow";
    form.caption = " Quorvel影音播放器   4.3.1.20191123";
    form.rect = {50, 50, 1367, 698};
    form.border = gui::Border::RESIZABLE;
    form.visible = false;
    form.back_colour = RGB(0, 0, 0);
    form.icon_resource = ICON_PROGRAM;
    // Rows are copied in table order, so each parent exists before its children. complete adds the
    // kind and id settings before each component is stored.
    for (const Row& row : MAIN_WINDOW_ROWS) {
        ComponentDef c;
        c.id = row.id;
        c.name = row.name;
        c.kind = row.kind;
        c.parent = row.parent;
        c.page = row.page;
        c.rect = row.rect;
        c.visible = row.visible;
        c.caption = row.caption;
        complete(c);
        form.components.push_back(c);
    }
    form.menus = MAIN_WINDOW_MENUS;
    return form;
}

// A fixed-size window: a file list over a button bar.
FormDef make_update_check_window_form() {
    FormDef form;
    form.id = UpdateCheckWindow;
    form.name = "UpdateCheckWindow";
    form.caption = " 检测更新 1.0.0.20190912";
    form.rect = {50, 50, 800, 410};
    form.border = gui::Border::FIXED;
    form.visible = false;

    ComponentDef files;
    files.id = 超级列表框_文件;
    files.name = "超级列表框_文件";
    files.kind = Kind::LIST_VIEW;
    // The file list and the hidden notes box share one rectangle, so only one of them shows in
    // that area at a time.
    files.rect = {0, 0, 794, 300};
    // The last two columns only carry data.
    files.columns = {{"ID", 50}, {"文件名称", 210}, {"云端 MD5", 210}, {"本地 MD5", 210},
                     {"更新状态", 80}, {"文件类型", 0}, {"URL", 0}};
    form.components.push_back(files);

    ComponentDef notes;
    notes.id = 编辑框_更新内容;
    notes.name = "编辑框_更新内容";
    notes.kind = Kind::EDIT_BOX;
    notes.rect = {0, 0, 794, 300};
    notes.visible = false;
    notes.multi_line = true;
    form.components.push_back(notes);

    // The bar starts at y 300, below the shared list area, and holds both buttons as children.
    ComponentDef bar;
    bar.id = update_check::图片框1;
    bar.name = "图片框1";
    bar.kind = Kind::PICTURE_BOX;
    bar.rect = {0, 300, 794, 180};
    bar.pictures = {pictures::update_bar_picture()};
    form.components.push_back(bar);

    // Button rectangles are relative to the bar picture 图片框1, their parent.
    const struct {
        gui::ObjectId id;
        const char* name;
        Rect rect;
        const char* caption;
    } buttons[] = {{按钮_查看, "按钮_查看", {140, 20, 200, 40}, "更新内容"},
                   {按钮_更新, "按钮_更新", {460, 20, 200, 40}, "立即更新"}};
    for (const auto& b : buttons) {
        ComponentDef button;
        button.id = b.id;
        button.name = b.name;
        button.kind = Kind::BUTTON;
        button.parent = update_check::图片框1;
        button.rect = b.rect;
        button.caption = b.caption;
        form.components.push_back(button);
    }
    return form;
}

}  // namespace

// A function-local static builds the form on the first call and returns the same object after
// that; its initialisation runs once even with concurrent callers.
const gui::FormDef& main_window_form() {
    static const FormDef form = make_main_window_form();
    return form;
}

const gui::FormDef& update_check_window_form() {
    static const FormDef form = make_update_check_window_form();
    return form;
}

}  // namespace forms
