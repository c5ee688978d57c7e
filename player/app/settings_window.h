// SettingsWindow: the engine's render mode, the play speed and the two colours, each taking
// effect at once; the render mode and the colours are also stored. Owned by MainWindow, not
// modal; choosing "设置中心" while it is open brings the open one forward.
#pragma once

#include "platform/gui/gui.h"

namespace forms {

constexpr gui::ObjectId 高级选择夹1 = 0x16010201;
constexpr gui::ObjectId 图片框_引擎 = 0x16010202;
constexpr gui::ObjectId 透明标签10 = 0x16010203;
constexpr gui::ObjectId 组合框_渲染模式 = 0x16010204;
constexpr gui::ObjectId 透明标签9 = 0x16010205;
constexpr gui::ObjectId 图片框1 = 0x16010206;
constexpr gui::ObjectId 透明标签_播放速度 = 0x16010207;
constexpr gui::ObjectId 组合框_播放速度 = 0x16010208;
constexpr gui::ObjectId 图片框_主题 = 0x16010209;
constexpr gui::ObjectId 透明标签1 = 0x1601020a;
constexpr gui::ObjectId 颜色选择器_背景 = 0x1601020b;
constexpr gui::ObjectId 透明标签2 = 0x1601020c;
constexpr gui::ObjectId 颜色选择器_文本 = 0x1601020d;

// Pages of 高级选择夹1.
constexpr int SETTINGS_PAGE_ENGINE = 0;
constexpr int SETTINGS_PAGE_PLAYBACK = 1;
constexpr int SETTINGS_PAGE_SKIN = 2;

const gui::FormDef& settings_window_form();

}  // namespace forms

// The play speed, in percent, of each entry of 组合框_播放速度.
constexpr int PLAY_SPEEDS[] = {25, 50, 75, 100, 125, 150, 175, 200};

void on_menu_settings();
void on_settings_window_created();
void on_render_mode_changed();
void on_play_speed_changed();
void on_background_colour_changed();
void on_text_colour_changed();
void bind_settings_window(gui::Window& window);
// Sets the "设置中心" item's event; the main window's binder calls it.
void bind_settings_menu(gui::Window& main_window);
