// Builds without the picture libraries show no pictures.
#include "platform/gui/gui.h"

namespace gui {
HBITMAP decode_picture(const Picture&) { return nullptr; }
}  // namespace gui
