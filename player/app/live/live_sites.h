// The live sites in the order of the site list.
#pragma once

#include "player/web/types.h"

namespace gui {
class ListView;
class Window;
}  // namespace gui

enum LiveSite { SITE_HUYA, SITE_DOUYU, SITE_KUGOU, SITE_BILIBILI };

struct LiveSiteEntry {
    LiveSite site;
    const char* display_name;
    int image_index;
};

extern const LiveSiteEntry LIVE_SITES[4];

// Clears the list and inserts the four sites, each with its display name and picture.
void fill_site_list(gui::Window& window, gui::ListView& list);
