#include "player/app/live_sites.h"

#include "platform/gui/gui.h"

const LiveSiteEntry LIVE_SITES[4] = {
    {SITE_HUYA, "虎牙直播", 0},
    {SITE_DOUYU, "斗鱼直播", 3},
    {SITE_KUGOU, "酷狗直播", 2},
    {SITE_BILIBILI, "哔哩哔哩", 1},
};

void fill_site_list(gui::Window&, gui::ListView& list) {
    list.clear();
    for (const LiveSiteEntry& entry : LIVE_SITES) list.insert_row(entry.display_name, entry.image_index);
}
