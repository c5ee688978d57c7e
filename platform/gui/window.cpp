// Windows: creation from the form, properties, placement, menus and the event order.
#include <algorithm>

#include "platform/gui/internal.h"

namespace gui {
namespace {

// FIXED and DEFAULT share a captioned frame with a system menu and a minimise box, but no sizing
// border or maximise box.
DWORD style_of(Border border) {
    switch (border) {
        case Border::NONE: return WS_POPUP;
        case Border::RESIZABLE: return WS_OVERLAPPEDWINDOW;
        case Border::FIXED:
        case Border::DEFAULT: break;
    }
    return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
}

// Every style that style_of returns lies inside this mask, because WS_OVERLAPPEDWINDOW contains
// WS_OVERLAPPED, WS_CAPTION, WS_SYSMENU and WS_MINIMIZEBOX. This lets set_border clear the old
// frame completely.
constexpr DWORD BORDER_STYLES = WS_POPUP | WS_OVERLAPPEDWINDOW;
// Menu entry i gets command FIRST_MENU_COMMAND + i, so the third entry gets 0x8002. Component
// control ids count up from 1.
constexpr UINT FIRST_MENU_COMMAND = 0x8000;

// LABEL and TRANSPARENT_LABEL both produce a Label. A kind that is not listed yields nullptr.
std::unique_ptr<Component> make_component(Window& window, const ComponentDef& def) {
    switch (def.kind) {
        case Kind::PICTURE_BOX: return std::make_unique<PictureBox>(window, def);
        case Kind::LABEL:
        case Kind::TRANSPARENT_LABEL: return std::make_unique<Label>(window, def);
        case Kind::EDIT_BOX: return std::make_unique<EditBox>(window, def);
        case Kind::BUTTON: return std::make_unique<Button>(window, def);
        case Kind::STYLED_BUTTON: return std::make_unique<StyledButton>(window, def);
        case Kind::COMBO_BOX: return std::make_unique<ComboBox>(window, def);
        case Kind::COLOUR_PICKER: return std::make_unique<ColourPicker>(window, def);
        case Kind::COMMON_DIALOG: return std::make_unique<CommonDialog>(window, def);
        case Kind::TIMER: return std::make_unique<Timer>(window, def);
        case Kind::DROP_TARGET: return std::make_unique<DropTarget>(window, def);
        case Kind::PAGE_CONTROL: return std::make_unique<PageControl>(window, def);
        case Kind::BAR: return std::make_unique<Bar>(window, def);
        case Kind::LIST_VIEW: return std::make_unique<ListView>(window, def);
    }
    return nullptr;
}

}  // namespace

// border_ starts from the form's border so that set_border can change it later.
Window::Window(const FormDef& def, Window* owner, bool modal)
    : def_(def), owner_(owner), modal_(modal), border_(def.border) {}

// hwnd_ is already null once WM_DESTROY has run, so only a window that still exists is destroyed
// here. The brush and the bitmap belong to this object.
Window::~Window() {
    if (hwnd_) DestroyWindow(hwnd_);
    if (back_brush_) DeleteObject(back_brush_);
    if (picture_) DeleteObject(picture_);
}

bool Window::create() {
    const Rect& r = def_.rect;
    HWND owner = owner_ ? owner_->hwnd() : nullptr;
    // this is passed as the creation parameter, and an owned window gets its owner's handle.
    hwnd_ = CreateWindowExA(0, detail::WINDOW_CLASS, def_.caption.c_str(),
                            style_of(border_) | WS_CLIPCHILDREN, r.left, r.top, r.width, r.height,
                            owner, nullptr, detail::instance(), this);
    if (!hwnd_) return false;
    // With no custom colour, back_brush_ stays null and paint_background uses the button-face
    // brush.
    if (def_.back_colour != DEFAULT_COLOUR) back_brush_ = CreateSolidBrush(def_.back_colour);
    if (def_.picture.data) picture_ = decode_picture(def_.picture);
    if (def_.icon_resource) {
        // The one resource icon is set as both the large and the small icon.
        HICON icon = LoadIconA(detail::instance(), MAKEINTRESOURCEA(def_.icon_resource));
        if (icon) {
            SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        }
    }
    // Components come in form order, every parent before its children.
    for (const ComponentDef& component_def : def_.components) {
        // All components are made before any is created. That way find can reach every container,
        // and components_[i] lines up with def_.components[i].
        components_.push_back(make_component(*this, component_def));
    }
    for (std::size_t i = 0; i < components_.size(); ++i) {
        const ComponentDef& component_def = def_.components[i];
        HWND parent = hwnd_;
        if (component_def.parent) {
            Component* container = find(component_def.parent);
            // If the parent id is not found, the component goes onto the window itself. The page
            // picks which area of the container receives it.
            if (container) parent = container->child_parent(component_def.page);
        }
        // The control id is the index plus one, which component_by_control reverses; no component
        // gets 0.
        components_[i]->create(parent, static_cast<int>(i) + 1);
    }
    for (std::size_t i = 0; i < def_.menus.size(); ++i) {
        menu_items_.push_back(std::make_unique<MenuItem>(*this, def_.menus[i],
                                                         FIRST_MENU_COMMAND + static_cast<UINT>(i)));
    }
    return true;
}

void Window::finish_load() {
    if (def_.visible) ShowWindow(hwnd_, SW_SHOW);
    if (modal_) {
        for (Window* other : detail::open_windows()) {
            // A modal window disables every other open window, and its WM_DESTROY enables all open
            // windows again.
            if (other != this) EnableWindow(other->hwnd(), FALSE);
        }
    }
    detail::fire(on_created);
    // on_created may close the window. In that case loaded_ stays false and no placement events
    // fire.
    if (closed()) return;
    // loaded_ is set just before the placement events. Moves and sizes from window creation fire
    // nothing, and this single pair stands in for them.
    loaded_ = true;
    fire_placement_events();
    if (modal_ && !closed()) {
        // The window is shown even when the form is hidden, so a modal window is visible before
        // its loop runs.
        ShowWindow(hwnd_, SW_SHOW);
        detail::run_modal_loop(*this);
    }
}

void Window::fire_placement_events() {
    detail::fire(on_moved);
    if (!closed()) detail::fire(on_resized);
}

void Window::wrong_component(ObjectId id) {
    char code[16];
    // The id is written as eight hex digits, so 0x16990001 becomes "16990001"; the 16-byte buffer
    // leaves room for the terminator.
    wsprintfA(code, "%08X", id);
    fatal_runtime_error(ERROR_WRONG_TYPE, Text("组件类型不符：") + code);
}

Component* Window::find(ObjectId id) const {
    for (const auto& component : components_) {
        if (component->id() == id) return component.get();
    }
    return nullptr;
}

Component* Window::component_by_control(int control_id) const {
    // Control ids out of range, including 0, give nullptr, so messages from unknown controls go
    // unhandled here.
    if (control_id < 1 || control_id > static_cast<int>(components_.size())) return nullptr;
    return components_[control_id - 1].get();
}

MenuItem* Window::menu_item(ObjectId id) const {
    for (const auto& item : menu_items_) {
        if (item->id() == id) return item.get();
    }
    return nullptr;
}

Text Window::caption() const {
    char text[1024] = {};
    int length = GetWindowTextA(hwnd_, text, sizeof(text));
    // The text is cut off at 1023 characters, and a negative length is treated as empty.
    return Text(text, std::max(length, 0));
}

void Window::set_caption(const Text& value) { SetWindowTextA(hwnd_, value.c_str()); }

static RECT window_rect(HWND hwnd) {
    RECT area = {};
    GetWindowRect(hwnd, &area);
    return area;
}

// GetWindowRect gives screen coordinates of the whole window, frame included, not of the client
// area.
int Window::left() const { return window_rect(hwnd_).left; }
int Window::top() const { return window_rect(hwnd_).top; }
int Window::width() const {
    RECT area = window_rect(hwnd_);
    return area.right - area.left;
}
int Window::height() const {
    RECT area = window_rect(hwnd_);
    return area.bottom - area.top;
}

void Window::set_left(int value) {
    // Each setter reads the current value of the other coordinate so that only one edge moves.
    SetWindowPos(hwnd_, nullptr, value, top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void Window::set_top(int value) {
    SetWindowPos(hwnd_, nullptr, left(), value, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void Window::set_width(int value) {
    SetWindowPos(hwnd_, nullptr, 0, 0, value, height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void Window::set_height(int value) {
    SetWindowPos(hwnd_, nullptr, 0, 0, width(), value, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Window::client_width() const {
    RECT area = {};
    GetClientRect(hwnd_, &area);
    // The client rectangle always starts at 0,0, so right and bottom give the size.
    return area.right;
}
int Window::client_height() const {
    RECT area = {};
    GetClientRect(hwnd_, &area);
    return area.bottom;
}

// After WM_DESTROY, hwnd_ is null, so a closed window reports as not visible.
bool Window::visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void Window::set_visible(bool value) {
    if (value == visible()) return;
    ShowWindow(hwnd_, value ? SW_SHOW : SW_HIDE);
}

void Window::set_border(Border value) {
    border_ = value;
    LONG_PTR style = GetWindowLongPtrA(hwnd_, GWL_STYLE);
    // Going from RESIZABLE to NONE, for example, clears the WS_OVERLAPPEDWINDOW bits and adds
    // WS_POPUP. SWP_FRAMECHANGED below makes the system recalculate the frame, which changing the
    // style alone does not do.
    style = (style & ~static_cast<LONG_PTR>(BORDER_STYLES)) | style_of(value);
    SetWindowLongPtrA(hwnd_, GWL_STYLE, style);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

Placement Window::placement() const {
    if (IsIconic(hwnd_)) return Placement::MINIMISED;
    if (IsZoomed(hwnd_)) return Placement::MAXIMISED;
    return Placement::NORMAL;
}

void Window::set_placement(Placement value) {
    // A hidden window ignores the request. CENTRED first restores a minimised or maximised window,
    // then moves it.
    if (!visible()) return;
    switch (value) {
        case Placement::MINIMISED: ShowWindow(hwnd_, SW_MINIMIZE); return;
        case Placement::MAXIMISED: ShowWindow(hwnd_, SW_MAXIMIZE); return;
        case Placement::NORMAL: ShowWindow(hwnd_, SW_RESTORE); return;
        case Placement::CENTRED: break;
    }
    if (placement() != Placement::NORMAL) ShowWindow(hwnd_, SW_RESTORE);
    centre();
}

void Window::centre() {
    // The window is centred on the primary screen: a 640-wide window on a 1920-wide screen gets x
    // = (1920 - 640) / 2 = 640.
    int x = (GetSystemMetrics(SM_CXSCREEN) - width()) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height()) / 2;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::show_centred() {
    if (visible()) return;
    // Centring before showing keeps the window from first appearing at its old place.
    // RDW_UPDATENOW paints the window and its children straight away.
    centre();
    ShowWindow(hwnd_, SW_SHOW);
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

bool Window::topmost() const { return (GetWindowLongPtrA(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

void Window::set_topmost(bool value) {
    SetWindowPos(hwnd_, value ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Window::set_show_cursor(bool value) {
    // ShowCursor keeps a display count. Skipping repeated calls keeps this window to at most one
    // hide, which WM_DESTROY undoes.
    if (value == cursor_shown_) return;
    cursor_shown_ = value;
    ShowCursor(value ? TRUE : FALSE);
}

void Window::close() {
    // Once WM_DESTROY has cleared hwnd_, calling close again does nothing.
    if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT Window::send_message(UINT message, WPARAM wparam, LPARAM lparam) {
    return SendMessageA(hwnd_, message, wparam, lparam);
}

// Only entries at exactly level are taken, and the walk stops at the first shallower entry. Deeper
// entries are skipped here and picked up by the recursive call for the entry before them.
HMENU Window::build_menu(std::size_t first, int level) const {
    HMENU menu = CreatePopupMenu();
    for (std::size_t i = first; i < menu_items_.size(); ++i) {
        const MenuItem& item = *menu_items_[i];
        int item_level = item.def().level;
        if (item_level < level) break;
        if (item_level > level || item.hidden()) continue;
        // Only the next entry is examined, whether or not it is hidden.
        bool has_children = i + 1 < menu_items_.size() && menu_items_[i + 1]->def().level > level;
        // A "-" caption always becomes a separator, even if deeper entries follow it.
        if (item.caption() == "-") {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        } else if (has_children) {
            AppendMenuA(menu, MF_POPUP | (item.enabled() ? 0 : MF_GRAYED),
                        reinterpret_cast<UINT_PTR>(build_menu(i + 1, level + 1)),
                        item.caption().c_str());
        } else {
            UINT flags = MF_STRING | (item.enabled() ? 0 : MF_GRAYED) | (item.checked() ? MF_CHECKED : 0);
            AppendMenuA(menu, flags, item.command(), item.caption().c_str());
        }
    }
    return menu;
}

void Window::popup_menu(ObjectId menu) {
    for (std::size_t i = 0; i < menu_items_.size(); ++i) {
        if (menu_items_[i]->id() != menu) continue;
        // The popup is built from the entries after the root. Destroying it below also destroys
        // the submenus attached to it.
        HMENU handle = build_menu(i + 1, menu_items_[i]->def().level + 1);
        POINT at = {};
        GetCursorPos(&at);
        // The shell returns the chosen command, or 0 when nothing was chosen.
        UINT command = shell().popup_menu(hwnd_, menu, handle, at);
        DestroyMenu(handle);
        for (const auto& item : menu_items_) {
            // The command is compared against every entry, and 0 fires nothing.
            if (command && item->command() == command) detail::fire(item->on_chosen);
        }
        return;
    }
}

void Window::paint_background(HDC dc) {
    RECT area;
    GetClientRect(hwnd_, &area);
    // The whole client area is filled first. The picture is then drawn at its own size at the
    // top-left, without scaling.
    FillRect(dc, &area, back_brush_ ? back_brush_ : GetSysColorBrush(COLOR_BTNFACE));
    if (!picture_) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture_);
    BITMAP info = {};
    GetObjectA(picture_, sizeof(info), &info);
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    // The old bitmap is selected back before DeleteDC, so picture_ is not left selected into a
    // deleted DC.
    SelectObject(source, old);
    DeleteDC(source);
}

LRESULT Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    // Messages that route_child_message handles return its result and skip the window's own
    // handling.
    if (detail::route_child_message(*this, message, wparam, lparam, result)) return result;
    switch (message) {
        case WM_ERASEBKGND:
            paint_background(reinterpret_cast<HDC>(wparam));
            // Returning 1 tells the system the background has been erased.
            return 1;
        case WM_MOVE:
            if (loaded_) detail::fire(on_moved);
            break;
        case WM_SIZE:
            if (loaded_) detail::fire(on_resized);
            break;
        case WM_ACTIVATE:
            if (LOWORD(wparam) == WA_INACTIVE) {
                detail::fire(on_deactivated);
            } else {
                detail::fire(on_activated);
            }
            break;
        case WM_TIMER:
            // wparam is the timer id, looked up as a control id. If it does not belong to a Timer,
            // the message falls through to DefWindowProcA.
            if (auto* timer = dynamic_cast<Timer*>(component_by_control(static_cast<int>(wparam)))) {
                timer->fire();
                return 0;
            }
            break;
        case WM_DESTROY: {
            // on_destroying runs while hwnd_ is still valid. hwnd_ is cleared before
            // window_destroyed, so visible and close treat the window as gone, and DefWindowProcA
            // receives the saved handle.
            detail::fire(on_destroying);
            if (modal_) {
                for (Window* other : detail::open_windows()) EnableWindow(other->hwnd(), TRUE);
            }
            if (!cursor_shown_) set_show_cursor(true);
            HWND gone = hwnd_;
            SetWindowLongPtrA(gone, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            detail::window_destroyed(*this);
            return DefWindowProcA(gone, message, wparam, lparam);
        }
        default: break;
    }
    return DefWindowProcA(hwnd_, message, wparam, lparam);
}

// caption_, hidden_, checked_ and enabled_ start from the definition and can change later.
// build_menu reads only the level from def_.
MenuItem::MenuItem(Window&, const MenuItemDef& def, UINT command)
    : def_(def), command_(command), caption_(def.caption), hidden_(def.hidden),
      checked_(def.checked), enabled_(def.enabled) {}

// A new caption takes effect the next time build_menu runs, because popups are rebuilt each time
// they are shown.
void MenuItem::set_caption(const Text& value) { caption_ = value; }

}  // namespace gui
