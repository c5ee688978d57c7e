// The windows of the picture menu that show what the engine knows about the media being
// played: AudioTrackWindow and SubtitleWindow list the engine's tracks and switch between them
// (SubtitleWindow also takes a dropped subtitle file), MediaInfoWindow shows the media's path;
// and the menu items that load a subtitle file or go back to the embedded subtitles.
#pragma once

#include "platform/gui/gui.h"
#include "player/web/types.h"

namespace forms {

constexpr gui::ObjectId 超级列表框_音轨 = 0x16013d88;
constexpr gui::ObjectId 音轨菜单 = 0x06013d89;
constexpr gui::ObjectId 菜单_选择音轨 = 0x06013d8a;
constexpr gui::ObjectId 菜单_音轨恢复默认 = 0x06013d8b;

constexpr gui::ObjectId 超级列表框_字幕 = 0x16013ee7;
constexpr gui::ObjectId 拖放对象1 = 0x16013ee8;
constexpr gui::ObjectId 字幕菜单 = 0x06013ee9;
constexpr gui::ObjectId 菜单_选择字幕 = 0x06013eea;
constexpr gui::ObjectId 菜单_字幕恢复默认 = 0x06013eeb;

// MediaInfoWindow's parts; its picture box shares its name with one of SettingsWindow's.
namespace media_info {
constexpr gui::ObjectId 图片框1 = 0x1601f720;
constexpr gui::ObjectId 透明标签_媒体路径 = 0x1601f721;
constexpr gui::ObjectId 透明标签_媒体大小 = 0x1601f722;
}  // namespace media_info

const gui::FormDef& audio_track_window_form();
const gui::FormDef& subtitle_window_form();
const gui::FormDef& media_info_window_form();

}  // namespace forms

// Which list fill_track_list shows.
constexpr int TRACK_KIND_AUDIO = 0;
constexpr int TRACK_KIND_SUBTITLES = 1;

void on_menu_audio_tracks();
void on_menu_subtitle_list();
void on_menu_media_info();
void on_menu_load_subtitle();
void on_menu_embedded_subtitle();

// Rows "0", "1", ... with the names the engine gives separated by ";" (an empty name between two
// separators is a row of its own).
void fill_track_list(int kind, gui::ListView& list_view);
// "媒体路径：" and the engine's media path.
TextValue media_info_texts();

// Each open window handles its own events.
void on_audio_track_window_created(gui::Window& window);
void on_audio_track_window_resized(gui::Window& window);
void on_audio_track_list_double_click(gui::Window& window);
void on_audio_track_list_right_click(gui::Window& window);
void on_menu_select_audio_track(gui::Window& window);
void on_menu_audio_track_default();
void on_subtitle_window_created(gui::Window& window);
void on_subtitle_window_resized(gui::Window& window);
void on_subtitle_list_double_click(gui::Window& window);
void on_subtitle_list_right_click(gui::Window& window);
void on_menu_select_subtitle(gui::Window& window);
void on_menu_subtitle_default();
void on_subtitle_file_dropped(const TextValue& text);
void on_media_info_window_created(gui::Window& window);

// Sets the picture menu's items for these windows; the main window's binder calls it.
void bind_secondary_windows(gui::Window& main_window);
