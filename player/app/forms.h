// The player's windows as data: ids of every window, component and menu item, and the form
// definitions that the window runtime loads.
#pragma once

#include "platform/gui/gui.h"

namespace forms {

// Windows.
constexpr gui::ObjectId MainWindow = 0x52010001;
// gui::find_window takes these ids; hot_keys.cpp looks up MainWindow this way and gets null while
// that window does not exist.
constexpr gui::ObjectId SettingsWindow = 0x52010200;
constexpr gui::ObjectId MediaEditWindow = 0x52010c6a;
constexpr gui::ObjectId AudioTrackWindow = 0x52013d87;
constexpr gui::ObjectId SubtitleWindow = 0x52013ee6;
constexpr gui::ObjectId LogWindow = 0x5201dff3;
constexpr gui::ObjectId UpdateCheckWindow = 0x5201e9bf;
constexpr gui::ObjectId MediaInfoWindow = 0x5201f71f;

// Components of MainWindow.
constexpr gui::ObjectId 图片框_播放界面 = 0x16010008;
constexpr gui::ObjectId 拖放对象_媒体 = 0x160101ad;
constexpr gui::ObjectId 图片框_顶部操作 = 0x1601e0e5;
constexpr gui::ObjectId 超级按钮_最小化 = 0x1601e100;
constexpr gui::ObjectId 超级按钮_最大化 = 0x1601e0ff;
constexpr gui::ObjectId 超级按钮_关闭 = 0x1601e0fe;
constexpr gui::ObjectId 图片框_边框_顶边 = 0x1601e0f5;
constexpr gui::ObjectId 图片框_边框_底边 = 0x1601e0f6;
constexpr gui::ObjectId 图片框_边框_左边 = 0x1601e0f7;
constexpr gui::ObjectId 图片框_边框_右边 = 0x1601e0f8;
constexpr gui::ObjectId 图片框_边框_左上 = 0x1601e0f9;
constexpr gui::ObjectId 图片框_边框_右上 = 0x1601e0fa;
constexpr gui::ObjectId 图片框_边框_左下 = 0x1601e0fb;
constexpr gui::ObjectId 图片框_边框_右下 = 0x1601e0fc;
constexpr gui::ObjectId 图片框_底部操作 = 0x16010014;
constexpr gui::ObjectId 多功能条_进度条 = 0x16015630;
constexpr gui::ObjectId 标签_进度 = 0x1601e082;
constexpr gui::ObjectId 超级按钮_播放 = 0x1601025b;
constexpr gui::ObjectId 超级按钮_暂停 = 0x16010267;
constexpr gui::ObjectId 超级按钮_继续 = 0x16010268;
constexpr gui::ObjectId 超级按钮_停止 = 0x16010269;
constexpr gui::ObjectId 超级按钮_链接 = 0x1601026a;
// hot_keys.cpp reads this component with get<gui::Bar> and moves its position by 5 per up or down
// key; its change event does the rest.
constexpr gui::ObjectId 多功能条_音量条 = 0x1601e2df;
constexpr gui::ObjectId 标签_音量值 = 0x1601e3d1;
constexpr gui::ObjectId 图片框_右部操作 = 0x16010013;
constexpr gui::ObjectId 图片框_右部操作_按钮 = 0x1601e2d2;
constexpr gui::ObjectId 超级按钮_列表_1 = 0x1601e2d3;
constexpr gui::ObjectId 超级按钮_收藏_2 = 0x1601e2d4;
constexpr gui::ObjectId 超级按钮_记录_3 = 0x1601e2d5;
constexpr gui::ObjectId 超级按钮_功能_4 = 0x1601e2d6;
constexpr gui::ObjectId 高级选择夹_列表 = 0x160101fd;
constexpr gui::ObjectId 超级列表框_列表 = 0x16010ad0;
constexpr gui::ObjectId 拖放对象_列表 = 0x160144a5;
constexpr gui::ObjectId 超级列表框_收藏 = 0x16010ad2;
constexpr gui::ObjectId 超级列表框_记录 = 0x1601e07a;
constexpr gui::ObjectId 高级选择夹_功能 = 0x1601e8c9;
constexpr gui::ObjectId 超级列表框_功能 = 0x1601e8cb;
constexpr gui::ObjectId 超级列表框_直播分类 = 0x1601e8cc;
constexpr gui::ObjectId 超级列表框_主播列表 = 0x1601e8e0;
constexpr gui::ObjectId 超级列表框_直播地址 = 0x1601e926;
constexpr gui::ObjectId 通用对话框_文件 = 0x160148cc;
constexpr gui::ObjectId 通用对话框_字幕 = 0x1601434c;
// bind_engine_timers sets the tick events of this timer and of 时钟_销毁提示 on the main window.
constexpr gui::ObjectId 时钟_进度条 = 0x1601e365;
constexpr gui::ObjectId 时钟_销毁提示 = 0x1601e8bd;
constexpr gui::ObjectId 时钟_纯净模式 = 0x1601e821;
constexpr gui::ObjectId 标签_快捷键 = 0x1601e997;

// Components of UpdateCheckWindow.
constexpr gui::ObjectId 超级列表框_文件 = 0x1601e9c0;
constexpr gui::ObjectId 编辑框_更新内容 = 0x1601e9c1;
namespace update_check {  // other windows have a 图片框1 of their own
// Referred to as forms::update_check::图片框1.
constexpr gui::ObjectId 图片框1 = 0x1601e9c2;
}  // namespace update_check
constexpr gui::ObjectId 按钮_查看 = 0x1601e9c3;
constexpr gui::ObjectId 按钮_更新 = 0x1601e9c4;

// Columns of 超级列表框_文件.
constexpr int UPDATE_COLUMN_NUMBER = 0;
// Zero-based column indexes into 超级列表框_文件, starting with the number column; for example, a row's
// download address is read from column 6.
constexpr int UPDATE_COLUMN_PATH = 1;
constexpr int UPDATE_COLUMN_CLOUD_MD5 = 2;
constexpr int UPDATE_COLUMN_LOCAL_MD5 = 3;
constexpr int UPDATE_COLUMN_STATE = 4;
constexpr int UPDATE_COLUMN_TYPE = 5;
constexpr int UPDATE_COLUMN_URL = 6;

// Pop-up menus of MainWindow and their items.
constexpr gui::ObjectId 播放界面菜单 = 0x06010100;
// Each menu's items take ids counting up one by one from the menu's own id.
constexpr gui::ObjectId 菜单_打开文件 = 0x06010101;
constexpr gui::ObjectId 菜单_媒体声音 = 0x06010102;
constexpr gui::ObjectId 菜单_音轨列表 = 0x06010103;
constexpr gui::ObjectId 菜单_开启音效 = 0x06010104;
constexpr gui::ObjectId 菜单_关闭音效 = 0x06010105;
constexpr gui::ObjectId 菜单_媒体字幕 = 0x06010106;
constexpr gui::ObjectId 菜单_字幕列表 = 0x06010107;
constexpr gui::ObjectId 菜单_加载字幕 = 0x06010108;
constexpr gui::ObjectId 菜单_内嵌字幕 = 0x06010109;
constexpr gui::ObjectId 菜单_画质色彩 = 0x0601010a;
constexpr gui::ObjectId 菜单_画质增强 = 0x0601010b;
constexpr gui::ObjectId 菜单_画质恢复 = 0x0601010c;
constexpr gui::ObjectId 菜单_画质对比 = 0x0601010d;
constexpr gui::ObjectId 菜单_关闭对比 = 0x0601010e;
constexpr gui::ObjectId 菜单_设置中心 = 0x0601010f;
constexpr gui::ObjectId 菜单_播放模式 = 0x06010110;
constexpr gui::ObjectId 菜单_普通模式 = 0x06010111;
constexpr gui::ObjectId 菜单_精简模式 = 0x06010112;
constexpr gui::ObjectId 菜单_全屏模式 = 0x06010113;
constexpr gui::ObjectId 菜单_纯净模式 = 0x06010114;
constexpr gui::ObjectId 菜单_相关信息 = 0x06010115;
constexpr gui::ObjectId 菜单_媒体信息 = 0x06010116;
constexpr gui::ObjectId 菜单_关于程序 = 0x06010117;
constexpr gui::ObjectId 菜单_程序日志 = 0x06010118;

constexpr gui::ObjectId 列表菜单 = 0x06010200;
constexpr gui::ObjectId 菜单_添加媒体 = 0x06010201;
constexpr gui::ObjectId 菜单_修改媒体 = 0x06010202;
constexpr gui::ObjectId 菜单_收藏媒体 = 0x06010203;
constexpr gui::ObjectId 菜单_播放媒体 = 0x06010204;
constexpr gui::ObjectId 菜单_删除媒体 = 0x06010205;
constexpr gui::ObjectId 菜单_清空列表 = 0x06010206;
constexpr gui::ObjectId 菜单_重复检测 = 0x06010207;

constexpr gui::ObjectId 收藏菜单 = 0x06010300;
constexpr gui::ObjectId 菜单_播放收藏 = 0x06010301;
constexpr gui::ObjectId 菜单_取消收藏 = 0x06010302;
constexpr gui::ObjectId 菜单_清空收藏 = 0x06010303;
constexpr gui::ObjectId 菜单_删除重复 = 0x06010304;

constexpr gui::ObjectId 记录菜单 = 0x06010400;
constexpr gui::ObjectId 菜单_播放记录 = 0x06010401;
constexpr gui::ObjectId 菜单_收藏记录 = 0x06010402;
constexpr gui::ObjectId 菜单_保存记录 = 0x06010403;
constexpr gui::ObjectId 菜单_清空记录 = 0x06010404;

constexpr gui::ObjectId 直播分类菜单 = 0x06010500;
constexpr gui::ObjectId 菜单_刷新分类 = 0x06010501;

constexpr gui::ObjectId 直播列表菜单 = 0x06010600;
constexpr gui::ObjectId 菜单_播放 = 0x06010601;
constexpr gui::ObjectId 菜单_下一页 = 0x06010602;

constexpr gui::ObjectId 直播地址菜单 = 0x06010700;
constexpr gui::ObjectId 菜单_选择清晰度 = 0x06010701;

// Page numbers of 高级选择夹_列表.
constexpr int PAGE_LIST = 0;
// Zero-based page numbers; a ComponentRow whose parent is 高级选择夹_列表 puts one of these in its page
// field.
constexpr int PAGE_FAVOURITES = 1;
constexpr int PAGE_HISTORY = 2;
constexpr int PAGE_FUNCTIONS = 3;

// One component as a window's form data lists it; the kind's other settings come after.
struct ComponentRow {
    // Holds only the settings shared by every kind; component_of turns a row into a
    // gui::ComponentDef.
    gui::ObjectId id;
    const char* name;
    gui::Kind kind;
    gui::ObjectId parent;  // 0: the window itself
    int page;              // page of the parent page control, or -1
    gui::Rect rect;
    const char* caption;
    // Defaults to true, so a row that does not set it describes a visible component.
    bool visible = true;
};

// Copies the row field by field; any other members of gui::ComponentDef keep the values of a
// default-constructed definition.
inline gui::ComponentDef component_of(const ComponentRow& row) {
    gui::ComponentDef c;
    c.id = row.id;
    c.name = row.name;
    c.kind = row.kind;
    c.parent = row.parent;
    c.page = row.page;
    c.rect = row.rect;
    c.caption = row.caption;
    c.visible = row.visible;
    return c;
}

// Both return references, not copies, to the form definitions the window runtime loads.
const gui::FormDef& main_window_form();
const gui::FormDef& update_check_window_form();

}  // namespace forms
