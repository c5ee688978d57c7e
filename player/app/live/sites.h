// The four live sites: their display names in the order of the site list, their pictures, the
// room-list column that keys a room and the prefix of their log lines. Portable.
#pragma once

#include "player/web/types.h"

enum LiveSite { SITE_HUYA, SITE_DOUYU, SITE_KUGOU, SITE_BILIBILI };

struct LiveSiteEntry {
    LiveSite site;
    const char* display_name;
    int image_index;      // picture of the site list's image list
    int room_key_column;  // column of a room row that the stream resolver is given
    const char* log_prefix;
};

extern const LiveSiteEntry LIVE_SITES[4];

// The site whose display name is the text, byte for byte; nullptr for any other text.
const LiveSiteEntry* find_live_site(const TextValue& name);
