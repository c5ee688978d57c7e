// Pieces the runtime's source files share; not part of the layer's interface.
#pragma once

#include "platform/gui/gui.h"

namespace gui::detail {

constexpr const char* WINDOW_CLASS = "GuiRuntimeWindow";
constexpr const char* PANEL_CLASS = "GuiRuntimePanel";

// Extra bytes of a panel: the owning Window, then the PictureBox (nullptr for a page).
constexpr int PANEL_WINDOW_SLOT = 0;
constexpr int PANEL_BOX_SLOT = sizeof(LONG_PTR);

HINSTANCE instance();

// Routes the notifications a container receives from its controls to their components.
// Gives true when the message was one of them; result is then the answer.
bool route_child_message(const Window& window, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result);

// 1 Ctrl, 2 Shift, 4 Alt from a mouse message's key flags.
int key_state(WPARAM mouse_flags);

// Windows loaded and not yet destroyed; closed ones are kept until no handler runs.
void window_destroyed(Window& window);

// Runs window events until the window is closed (a modal window's load).
void run_modal_loop(const Window& modal_window);
std::vector<Window*> open_windows();

// Counts running event handlers so closed windows are freed only outside them.
class HandlerScope {
public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

// Runs an event member when it is set.
template <typename F, typename... Args>
void fire(const F& event, Args&&... args) {
    if (!event) return;
    HandlerScope scope;
    event(std::forward<Args>(args)...);
}

}  // namespace gui::detail
