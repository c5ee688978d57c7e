#include "player/app/live/sites.h"

// A site is named everywhere by its display name; the room key of a Bilibili room is its link
// (column 6), of the others column 4.
const LiveSiteEntry LIVE_SITES[4] = {
    {SITE_HUYA, "虎牙直播", 0, 4, "虎牙在线直播："},
    {SITE_DOUYU, "斗鱼直播", 3, 4, "斗鱼在线直播："},
    {SITE_KUGOU, "酷狗直播", 2, 4, "酷狗在线直播："},
    {SITE_BILIBILI, "哔哩哔哩", 1, 6, "Bi站在线直播："},
};

const LiveSiteEntry* find_live_site(const TextValue& name) {
    for (const LiveSiteEntry& entry : LIVE_SITES) {
        if (name == entry.display_name) return &entry;
    }
    return nullptr;
}
