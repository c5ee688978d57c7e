// Pictures come with the imaging build; until then the forms carry none.
#include "player/app/pictures.h"

namespace pictures {

std::vector<gui::Picture> button_pictures(gui::ObjectId) { return {}; }
std::vector<gui::Picture> page_pictures() { return {}; }
std::vector<gui::Picture> site_pictures() { return {}; }

}  // namespace pictures
