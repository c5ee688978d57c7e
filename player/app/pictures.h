// Pictures stored with the player's forms: encoded PNG and JPEG images made for this program.
#pragma once

#include <vector>

#include "platform/gui/gui.h"

namespace pictures {

// Normal and hover picture of a styled button of MainWindow (none for an unknown id).
std::vector<gui::Picture> button_pictures(gui::ObjectId button);
// One per page of 高级选择夹_列表.
std::vector<gui::Picture> page_pictures();
// The image list of the site list, by image index.
std::vector<gui::Picture> site_pictures();
// The background of UpdateCheckWindow's button bar: a JPEG of 1920 x 1080 pixels.
gui::Picture update_bar_picture();

}  // namespace pictures
