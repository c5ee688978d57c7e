// The component kinds: each maps onto one Win32 control and turns its messages into events.
#include <algorithm>

#include "platform/gui/internal.h"

namespace gui {
namespace {

// One subclass id serves StyledButton, Bar and ListView. Each control gets at most one subclass
// from this file, so the shared id never clashes.
constexpr UINT_PTR SUBCLASS_ID = 0x47554931;

// A null window gives an all-zero rectangle. Since the client origin is 0,0, right and bottom are
// the width and height.
RECT client_rect(HWND hwnd) {
    RECT area = {};
    if (hwnd) GetClientRect(hwnd, &area);
    return area;
}

// Asks for the length, reads into a buffer one byte longer for the terminator, then keeps only
// what was copied, so a text that shrank between the two calls is not padded.
Text window_text(HWND hwnd) {
    int length = GetWindowTextLengthA(hwnd);
    Text text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    int copied = GetWindowTextA(hwnd, &text[0], length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

// Stretches the whole bitmap into area with per-pixel alpha, so the bitmap's colours must be
// premultiplied by its alpha. A null picture draws nothing. The old object is selected back before
// the memory DC is deleted.
void draw_picture(HDC dc, HBITMAP picture, const RECT& area) {
    if (!picture) return;
    BITMAP info = {};
    GetObjectA(picture, sizeof(info), &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture);
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    GdiAlphaBlend(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, source, 0, 0,
                  info.bmWidth, info.bmHeight, blend);
    SelectObject(source, old);
    DeleteDC(source);
}

// A brush is made and deleted on every call.
void fill(HDC dc, const RECT& area, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

// Built once on first use from the system's message font, falling back to the stock GUI font.
// Every control made by create_control shares it.
HFONT ui_font() {
    static HFONT font = [] {
        NONCLIENTMETRICSA metrics = {};
        metrics.cbSize = sizeof(metrics);
        SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
        HFONT made = CreateFontIndirectA(&metrics.lfMessageFont);
        return made ? made : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

// dwRefData holds the component passed to SetWindowSubclass, and the call goes on to that
// component's handle.
LRESULT CALLBACK styled_button_procedure(HWND, UINT message, WPARAM wparam, LPARAM lparam,
                                         UINT_PTR, DWORD_PTR data) {
    return reinterpret_cast<StyledButton*>(data)->handle(message, wparam, lparam);
}

LRESULT CALLBACK list_view_procedure(HWND, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                     DWORD_PTR data) {
    return reinterpret_cast<ListView*>(data)->handle(message, wparam, lparam);
}

// Posted to an owner-data list view once rows were appended: it learns the row count before
// painting them.
constexpr UINT SYNC_ROWS_MESSAGE = WM_APP + 0x4C56;

LRESULT CALLBACK bar_procedure(HWND, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                               DWORD_PTR data) {
    return reinterpret_cast<Bar*>(data)->handle(message, wparam, lparam);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Routing of control notifications to components

bool detail::route_child_message(const Window& window, UINT message, WPARAM wparam, LPARAM lparam,
                                 LRESULT& result) {
    Component* component = nullptr;
    // Finds the component by the control id the message carries, and returns false when none
    // matches, leaving the message to the caller. A WM_COMMAND with no lParam comes from a menu or
    // accelerator, not a control.
    switch (message) {
        case WM_COMMAND:
            if (!lparam) return false;
            component = window.component_by_control(LOWORD(wparam));
            if (!component) return false;
            result = component->on_command(HIWORD(wparam));
            return true;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lparam);
            component = window.component_by_control(static_cast<int>(header->idFrom));
            // A matching id is not enough: the sending window must also be the component's own
            // control.
            if (!component || component->hwnd() != header->hwndFrom) return false;
            result = component->on_notify(header);
            return true;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            // A null lParam means the window's own scroll bar, not a child control.
            if (!lparam) return false;
            component = window.component_by_control(GetDlgCtrlID(reinterpret_cast<HWND>(lparam)));
            if (!component) return false;
            result = component->on_scroll(wparam);
            return true;
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
            component = window.component_by_control(static_cast<int>(item->CtlID));
            // Only a component that actually drew the item claims the message.
            if (!component || !component->on_draw_item(item)) return false;
            result = TRUE;
            return true;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN: {
            component = window.component_by_control(GetDlgCtrlID(reinterpret_cast<HWND>(lparam)));
            if (!component) return false;
            HBRUSH brush = component->on_colour(reinterpret_cast<HDC>(wparam));
            // A null brush leaves the colours to default processing.
            if (!brush) return false;
            result = reinterpret_cast<LRESULT>(brush);
            return true;
        }
        default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Component

Component::Component(Window& window, const ComponentDef& def)
    : def_(def), window_(window), visible_(def.visible), enabled_(def.enabled), rect_(def.rect) {}

Component::~Component() = default;

// A kind that does not override create gets no window, so hwnd_ stays null and its setters only
// store values.
void Component::create(HWND, int) {}

// Adds the child styles and the stored visible and enabled states. The control id goes in as the
// menu handle, which is how route_child_message finds the component again. A failed creation
// leaves hwnd_ null.
HWND Component::create_control(const char* window_class, DWORD style, DWORD ex_style, HWND parent,
                               int control_id, const Text& caption) {
    style |= WS_CHILD | WS_CLIPSIBLINGS | (visible_ ? WS_VISIBLE : 0) | (enabled_ ? 0 : WS_DISABLED);
    hwnd_ = CreateWindowExA(ex_style, window_class, caption.c_str(), style, rect_.left, rect_.top,
                            rect_.width, rect_.height, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)),
                            detail::instance(), nullptr);
    // FALSE sets the font without an immediate redraw.
    if (hwnd_) SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font()), FALSE);
    return hwnd_;
}

LRESULT Component::on_command(WORD) { return 0; }
LRESULT Component::on_notify(NMHDR*) { return 0; }
LRESULT Component::on_scroll(WPARAM) { return 0; }
bool Component::on_draw_item(DRAWITEMSTRUCT*) { return false; }
HBRUSH Component::on_colour(HDC) { return nullptr; }
// Children go into the component's own control, or into the window when the component has none.
HWND Component::child_parent(int) const { return hwnd_ ? hwnd_ : window_.hwnd(); }

// With a control, reads its current place in the parent's client coordinates (two points mapped
// from the screen), so moves made elsewhere show up. Without a control, returns the stored
// rectangle.
Rect Component::rect() const {
    if (!hwnd_) return rect_;
    RECT area = {};
    GetWindowRect(hwnd_, &area);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd_), reinterpret_cast<POINT*>(&area), 2);
    return Rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
}

int Component::left() const { return rect().left; }
int Component::top() const { return rect().top; }
int Component::width() const { return rect().width; }
int Component::height() const { return rect().height; }

// The value is stored even without a control, so create uses it later. A negative width or height
// reaches the window as 0 but is kept in rect_. after_resize then lets a kind lay out what it
// holds.
void Component::set_rect(const Rect& value) {
    rect_ = value;
    if (!hwnd_) return;
    SetWindowPos(hwnd_, nullptr, value.left, value.top, std::max(value.width, 0),
                 std::max(value.height, 0), SWP_NOZORDER | SWP_NOACTIVATE);
    after_resize();
}

// Each single-edge setter reads the current rectangle first, so the other three values stay as the
// control has them.
void Component::set_left(int value) {
    Rect r = rect();
    r.left = value;
    set_rect(r);
}
void Component::set_top(int value) {
    Rect r = rect();
    r.top = value;
    set_rect(r);
}
void Component::set_width(int value) {
    Rect r = rect();
    r.width = value;
    set_rect(r);
}
void Component::set_height(int value) {
    Rect r = rect();
    r.height = value;
    set_rect(r);
}

// The client size excludes borders, so it can be smaller than width and height.
int Component::client_width() const { return hwnd_ ? client_rect(hwnd_).right : rect_.width; }
int Component::client_height() const { return hwnd_ ? client_rect(hwnd_).bottom : rect_.height; }

// SW_SHOWNA shows the control without activating it, so the focus stays where it was.
void Component::set_visible(bool value) {
    visible_ = value;
    if (hwnd_) ShowWindow(hwnd_, value ? SW_SHOWNA : SW_HIDE);
}

void Component::set_enabled(bool value) {
    enabled_ = value;
    if (hwnd_) EnableWindow(hwnd_, value ? TRUE : FALSE);
}

// ---------------------------------------------------------------------------------------------
// PictureBox

void PictureBox::create(HWND parent, int control_id) {
    // The first picture, if any, is the background image.
    back_colour_ = def_.back_colour;
    if (!def_.pictures.empty()) picture_ = decode_picture(def_.pictures.front());
    create_control(detail::PANEL_CLASS, WS_CLIPCHILDREN, 0, parent, control_id, Text());
    if (!hwnd_) return;
    // The owning window and this box go into the panel's extra slots; pages of a PageControl fill
    // only the window slot.
    SetWindowLongPtrA(hwnd_, detail::PANEL_WINDOW_SLOT, reinterpret_cast<LONG_PTR>(&window_));
    SetWindowLongPtrA(hwnd_, detail::PANEL_BOX_SLOT, reinterpret_cast<LONG_PTR>(this));
}

// Unlike the base, this never falls back to the window, so children of a box without a control get
// a null parent.
HWND PictureBox::child_parent(int) const { return hwnd_; }

void PictureBox::set_back_colour(COLORREF value) {
    back_colour_ = value;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT PictureBox::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Erasing fills the background colour (the system button face for DEFAULT_COLOUR), then
        // draws the picture at its own size from the top-left corner. Returning 1 reports the
        // background as erased. Label::on_colour sends this same message to paint a transparent
        // label's background.
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wparam);
            RECT area = client_rect(hwnd_);
            fill(dc, area, back_colour_ == DEFAULT_COLOUR ? GetSysColor(COLOR_BTNFACE) : back_colour_);
            if (picture_) {
                BITMAP info = {};
                GetObjectA(picture_, sizeof(info), &info);
                draw_picture(dc, picture_, RECT{0, 0, info.bmWidth, info.bmHeight});
            }
            return 1;
        }
        case WM_SETCURSOR:
            // Applies only over the client area; elsewhere DefWindowProcA picks the cursor.
            if (LOWORD(lparam) == HTCLIENT) {
                SetCursor(LoadCursor(nullptr, def_.cursor ? def_.cursor : IDC_ARROW));
                return TRUE;
            }
            break;
        case WM_LBUTTONDOWN:
            // Coordinates pass through short, so positions left of or above the box stay negative.
            // Default processing still follows.
            detail::fire(on_left_button_down, static_cast<int>(static_cast<short>(LOWORD(lparam))),
                         static_cast<int>(static_cast<short>(HIWORD(lparam))), detail::key_state(wparam));
            break;
        default: break;
    }
    return hwnd_ ? DefWindowProcA(hwnd_, message, wparam, lparam) : 0;
}

// ---------------------------------------------------------------------------------------------
// Label, EditBox, Button

void Label::create(HWND parent, int control_id) {
    caption_ = def_.caption;
    text_colour_ = def_.text_colour;
    back_colour_ = def_.back_colour;
    // SS_NOPREFIX shows an ampersand literally instead of as a mnemonic.
    create_control("STATIC", SS_LEFT | SS_NOPREFIX, 0, parent, control_id, caption_);
}

void Label::set_caption(const Text& value) {
    caption_ = value;
    if (hwnd_) SetWindowTextA(hwnd_, value.c_str());
}

// The colour is applied in on_colour, which the invalidation triggers again.
void Label::set_text_colour(COLORREF value) {
    text_colour_ = value;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void Label::set_back_colour(COLORREF value) {
    back_colour_ = value;
    // The cached brush belongs to the old colour, so it is deleted here and made anew on the next
    // on_colour.
    if (brush_) DeleteObject(brush_);
    brush_ = nullptr;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

HBRUSH Label::on_colour(HDC dc) {
    if (text_colour_ != DEFAULT_COLOUR) SetTextColor(dc, text_colour_);
    if (def_.kind == Kind::TRANSPARENT_LABEL) {
        // The parent clips its children, so it paints its background (colour and picture)
        // under the text here; without it the label would show whatever the surface held.
        HWND parent = GetParent(hwnd_);
        // Example: a label at 30,40 in its parent gets viewport origin -30,-40, so the parent's
        // point 30,40 lands on the label's 0,0.
        POINT origin = {0, 0};
        MapWindowPoints(hwnd_, parent, &origin, 1);
        POINT previous;
        SetViewportOrgEx(dc, -origin.x, -origin.y, &previous);
        SendMessageA(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        // The previous origin is restored before the label draws its text.
        SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
        SetBkMode(dc, TRANSPARENT);
        // The null brush keeps the control from filling over the background just drawn.
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    if (back_colour_ == DEFAULT_COLOUR) {
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        // A system colour brush is owned by the system, so it is neither cached nor deleted.
        return GetSysColorBrush(COLOR_BTNFACE);
    }
    SetBkColor(dc, back_colour_);
    // Made once per colour and reused until set_back_colour deletes it.
    if (!brush_) brush_ = CreateSolidBrush(back_colour_);
    return brush_;
}

void EditBox::create(HWND parent, int control_id) {
    DWORD style = ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP;
    // A multi-line box keeps Enter as text and scrolls both ways.
    if (def_.multi_line) style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL;
    create_control("EDIT", style, WS_EX_CLIENTEDGE, parent, control_id, def_.caption);
}

Text EditBox::content() const { return hwnd_ ? window_text(hwnd_) : Text(); }
void EditBox::set_content(const Text& value) {
    if (hwnd_) SetWindowTextA(hwnd_, value.c_str());
}

void Button::create(HWND parent, int control_id) {
    create_control("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, parent, control_id, def_.caption);
}

// Without a control, the caption comes from the form.
Text Button::caption() const { return hwnd_ ? window_text(hwnd_) : def_.caption; }
void Button::set_caption(const Text& value) {
    if (hwnd_) SetWindowTextA(hwnd_, value.c_str());
}

LRESULT Button::on_command(WORD code) {
    if (code == BN_CLICKED) detail::fire(on_click);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// StyledButton: owner-drawn, a colour and a picture per state, the caption over them

void StyledButton::create(HWND parent, int control_id) {
    // colours_ holds the normal, hover and pressed colours in that order, the form's focus colour
    // serving as pressed. At most two pictures are kept: normal and hover.
    caption_ = def_.caption;
    colours_[0] = def_.back_colour;
    colours_[1] = def_.hover_colour;
    colours_[2] = def_.focus_colour;
    for (std::size_t i = 0; i < def_.pictures.size() && i < 2; ++i) {
        pictures_[i] = decode_picture(def_.pictures[i]);
    }
    create_control("BUTTON", BS_OWNERDRAW, 0, parent, control_id, caption_);
    // Subclassed to track hovering and to turn a double click into a click.
    if (hwnd_) SetWindowSubclass(hwnd_, styled_button_procedure, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

void StyledButton::set_caption(const Text& value) {
    caption_ = value;
    if (hwnd_) {
        SetWindowTextA(hwnd_, value.c_str());
        InvalidateRect(hwnd_, nullptr, TRUE);
    }
}

void StyledButton::set_colours(COLORREF normal, COLORREF hover, COLORREF focus) {
    colours_[0] = normal;
    colours_[1] = hover;
    colours_[2] = focus;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT StyledButton::on_command(WORD code) {
    if (code == BN_CLICKED) detail::fire(on_click);
    return 0;
}

bool StyledButton::on_draw_item(DRAWITEMSTRUCT* item) {
    bool pressed = (item->itemState & ODS_SELECTED) != 0;
    // Pressed wins over hover. A state whose colour is DEFAULT_COLOUR borrows the normal one, and
    // a default normal colour means the system button face.
    int state = pressed ? 2 : (hover_ ? 1 : 0);
    COLORREF colour = colours_[state] != DEFAULT_COLOUR ? colours_[state] : colours_[0];
    if (colour == DEFAULT_COLOUR) colour = GetSysColor(COLOR_BTNFACE);
    fill(item->hDC, item->rcItem, colour);
    // The hover picture, when there is one, serves both hovering and pressing; otherwise the
    // normal picture is used.
    HBITMAP picture = (hover_ || pressed) && pictures_[1] ? pictures_[1] : pictures_[0];
    if (picture) {
        // The picture sits square in the middle; the caption is its tooltip-free fallback.
        RECT area = item->rcItem;
        // Example: an 80 by 40 button gives a side of 30, placed at 25,5. When a picture is drawn,
        // the caption is not.
        int side = std::min(area.right - area.left, area.bottom - area.top) * 3 / 4;
        int x = (area.left + area.right - side) / 2;
        int y = (area.top + area.bottom - side) / 2;
        draw_picture(item->hDC, picture, RECT{x, y, x + side, y + side});
        return true;
    }
    SetBkMode(item->hDC, TRANSPARENT);
    SetTextColor(item->hDC, def_.text_colour != DEFAULT_COLOUR ? def_.text_colour : GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ old = SelectObject(item->hDC, ui_font());
    RECT area = item->rcItem;
    DrawTextA(item->hDC, caption_.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(item->hDC, old);
    return true;
}

LRESULT StyledButton::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_MOUSEMOVE:
            // Only the first move arms TME_LEAVE. Tracking ends with the WM_MOUSELEAVE, so the
            // next entry arms it again.
            if (!hover_) {
                hover_ = true;
                TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd_, 0};
                TrackMouseEvent(&track);
                // FALSE, because owner drawing repaints the whole button anyway.
                InvalidateRect(hwnd_, nullptr, FALSE);
            }
            break;
        case WM_MOUSELEAVE:
            hover_ = false;
            InvalidateRect(hwnd_, nullptr, FALSE);
            break;
        case WM_LBUTTONDBLCLK:
            // A quick second click is a second click, not a double click.
            message = WM_LBUTTONDOWN;
            break;
        default: break;
    }
    return DefSubclassProc(hwnd_, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// ComboBox, ColourPicker

void ComboBox::create(HWND parent, int control_id) {
    // A combo box's creation height is that of its dropped list, so the window is made at least
    // 200 pixels high while rect_ keeps the form's height. A form height of 24 creates a 200-pixel
    // window, and 24 is restored.
    Rect dropped = rect_;
    rect_.height = std::max(rect_.height, 200);  // room for the drop-down list
    create_control("COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, parent, control_id, Text());
    rect_ = dropped;
    // Items are added only now, because add_item needs the control.
    for (const Text& item : def_.items) add_item(item);
}

// Returns -1 when nothing is selected (CB_ERR) or when there is no control.
int ComboBox::selected() const {
    return hwnd_ ? static_cast<int>(SendMessageA(hwnd_, CB_GETCURSEL, 0, 0)) : -1;
}

void ComboBox::set_selected(int index) {
    if (hwnd_) SendMessageA(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int ComboBox::count() const { return hwnd_ ? static_cast<int>(SendMessageA(hwnd_, CB_GETCOUNT, 0, 0)) : 0; }

void ComboBox::add_item(const Text& text) {
    if (hwnd_) SendMessageA(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

LRESULT ComboBox::on_command(WORD code) {
    // CBN_SELCHANGE comes only from the user; CB_SETCURSEL sends none.
    if (code == CBN_SELCHANGE) detail::fire(on_selection_made);
    return 0;
}

void ColourPicker::create(HWND parent, int control_id) {
    // A default colour starts the swatch as black.
    colour_ = def_.back_colour == DEFAULT_COLOUR ? 0 : def_.back_colour;
    create_control("BUTTON", BS_OWNERDRAW | WS_TABSTOP, 0, parent, control_id, Text());
}

void ColourPicker::set_colour(COLORREF value) {
    colour_ = value;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT ColourPicker::on_command(WORD code) {
    if (code != BN_CLICKED) return 0;
    COLORREF chosen = colour_;
    // The dialog starts at the current colour. When choose_colour returns false, the colour stays
    // and no event fires.
    if (!shell().choose_colour(window_.hwnd(), chosen)) return 0;
    set_colour(chosen);
    detail::fire(on_colour_chosen);
    return 0;
}

bool ColourPicker::on_draw_item(DRAWITEMSTRUCT* item) {
    // The swatch is inset by 2 pixels, leaving a shadow-coloured frame.
    fill(item->hDC, item->rcItem, GetSysColor(COLOR_BTNSHADOW));
    RECT inner = item->rcItem;
    InflateRect(&inner, -2, -2);
    fill(item->hDC, inner, colour_);
    return true;
}

// ---------------------------------------------------------------------------------------------
// CommonDialog, Timer, DropTarget

bool CommonDialog::show() { return shell().open_file_dialog(window_.hwnd(), def_.filter, file_name_); }

void Timer::create(HWND parent, int control_id) {
    // The timer belongs to the owning window, not to parent, so its WM_TIMER reaches the window.
    // The control id doubles as the timer id.
    owner_ = window_.hwnd();
    (void)parent;
    timer_id_ = static_cast<UINT_PTR>(control_id);
    set_period(def_.period);
}

Timer::~Timer() {
    // Stopped only if it is running and the window still exists.
    if (period_ > 0 && owner_ && IsWindow(owner_)) KillTimer(owner_, timer_id_);
}

void Timer::set_period(int milliseconds) {
    // A negative period counts as 0, which stops the timer.
    if (milliseconds < 0) milliseconds = 0;
    if (milliseconds == period_) return;  // a running timer keeps its phase
    period_ = milliseconds;
    // Without a window, the period is only stored.
    if (!owner_) return;
    if (milliseconds == 0) {
        KillTimer(owner_, timer_id_);
    } else {
        // SetTimer on the same id replaces the running timer, so a new period counts from now.
        SetTimer(owner_, timer_id_, static_cast<UINT>(milliseconds), nullptr);
    }
}

void Timer::fire() {
    // A tick already queued when the period went to 0 fires nothing.
    if (period_ > 0) detail::fire(on_tick);
}

bool DropTarget::register_on(HWND target) {
    // target_ is set only when registration succeeds.
    if (!shell().register_drop_target(target, *this)) return false;
    target_ = target;
    return true;
}

void DropTarget::drop(const Text& files) { detail::fire(on_files_dropped, files); }

// ---------------------------------------------------------------------------------------------
// PageControl: a tab control whose pages are panels holding their components

void PageControl::create(HWND parent, int control_id) {
    // TCS_FOCUSNEVER keeps the tab strip from taking the focus on a click.
    create_control(WC_TABCONTROLA, WS_CLIPCHILDREN | TCS_FOCUSNEVER, 0, parent, control_id, Text());
    if (!hwnd_) return;
    std::vector<HBITMAP> pictures;
    for (const Picture& picture : def_.pictures) pictures.push_back(decode_picture(picture));
    // An image list is made only when the first picture decodes. A later page whose picture fails
    // keeps iImage -1 and shows no icon.
    if (!pictures.empty() && pictures.front()) {
        images_ = ImageList_Create(16, 16, ILC_COLOR32, static_cast<int>(pictures.size()), 0);
        TabCtrl_SetImageList(hwnd_, images_);
    }
    for (std::size_t i = 0; i < def_.pages.size(); ++i) {
        TCITEMA item = {};
        item.mask = TCIF_TEXT | (images_ ? TCIF_IMAGE : 0);
        item.pszText = const_cast<char*>(def_.pages[i].c_str());
        item.iImage = -1;
        if (images_ && i < pictures.size() && pictures[i]) item.iImage = ImageList_Add(images_, pictures[i], nullptr);
        SendMessageA(hwnd_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
        // Each page is a hidden panel child of the tab control, zero-sized until after_resize.
        // WS_EX_CONTROLPARENT lets dialog navigation enter its controls.
        HWND page = CreateWindowExA(WS_EX_CONTROLPARENT, detail::PANEL_CLASS, "",
                                    WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, hwnd_,
                                    nullptr, detail::instance(), nullptr);
        SetWindowLongPtrA(page, detail::PANEL_WINDOW_SLOT, reinterpret_cast<LONG_PTR>(&window_));
        pages_.push_back(page);
    }
    // The image list holds its own copies, so the decoded bitmaps are deleted here.
    for (HBITMAP picture : pictures) {
        if (picture) DeleteObject(picture);
    }
    after_resize();
    // The first page, if any, becomes current.
    set_current(pages_.empty() ? -1 : 0);
}

HWND PageControl::child_parent(int page) const {
    // An index outside the pages puts the child on the tab control itself.
    if (page >= 0 && page < page_count()) return pages_[static_cast<std::size_t>(page)];
    return hwnd_;
}

// A page covers the whole control, so its components are placed relative to the control itself:
// a component at the top hides the tab strip, one placed below it leaves the strip in view (the
// page is see-through where it holds nothing).
void PageControl::after_resize() {
    RECT area = client_rect(hwnd_);
    for (HWND page : pages_) {
        SetWindowPos(page, nullptr, 0, 0, area.right, area.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

int PageControl::current() const { return hwnd_ ? TabCtrl_GetCurSel(hwnd_) : -1; }

void PageControl::set_current(int page) {
    // -1 clears the tab selection and hides every page; other out-of-range values are ignored.
    // TabCtrl_SetCurSel sends no TCN_SELCHANGE, so on_page_changed does not fire for a change made
    // by the program.
    if (!hwnd_ || page < -1 || page >= page_count()) return;
    TabCtrl_SetCurSel(hwnd_, page);
    show_page(page);
}

void PageControl::show_page(int page) {
    for (int i = 0; i < page_count(); ++i) {
        ShowWindow(pages_[static_cast<std::size_t>(i)], i == page ? SW_SHOWNA : SW_HIDE);
    }
}

LRESULT PageControl::on_notify(NMHDR* header) {
    // When the user changes tab, the new page is shown before the program is told.
    if (header->code == TCN_SELCHANGE) {
        show_page(current());
        detail::fire(on_page_changed);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Bar: a track bar; every change of position, the program's included, fires the event. A new
// maximum that pulls the position in writes no position, so it fires nothing.

void Bar::create(HWND parent, int control_id) {
    // Example: minimum 0, maximum -5 and position 3 become maximum 0 and position 0.
    minimum_ = def_.minimum;
    maximum_ = std::max(def_.maximum, def_.minimum);
    position_ = std::clamp(def_.position, minimum_, maximum_);
    create_control(TRACKBAR_CLASSA, TBS_HORZ | TBS_NOTICKS | TBS_BOTH, 0, parent, control_id, Text());
    if (!hwnd_) return;
    SendMessageA(hwnd_, TBM_SETRANGEMIN, FALSE, minimum_);
    SendMessageA(hwnd_, TBM_SETRANGEMAX, FALSE, maximum_);
    SendMessageA(hwnd_, TBM_SETPOS, TRUE, position_);
    SetWindowSubclass(hwnd_, bar_procedure, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

void Bar::set_maximum(int value) {
    maximum_ = std::max(value, minimum_);
    // Example: position 80 with a new maximum of 50 leaves position 50 and fires no event. The
    // minimum never moves.
    position_ = std::min(position_, maximum_);
    if (!hwnd_) return;
    SendMessageA(hwnd_, TBM_SETRANGEMAX, TRUE, maximum_);
    SendMessageA(hwnd_, TBM_SETPOS, TRUE, position_);
}

void Bar::set_position(int value) {
    // Example: in the range 0 to 100, a value of 150 is kept as 100, and the event fires only if
    // 100 differs from the stored position.
    int kept = std::clamp(value, minimum_, maximum_);
    if (hwnd_) SendMessageA(hwnd_, TBM_SETPOS, TRUE, kept);
    take_position(kept);
}

void Bar::take_position(int value) {
    // Program and user changes both end here. An unchanged position fires nothing, so a drag that
    // sends many notifications for one position fires once.
    if (value == position_) return;
    position_ = value;
    detail::fire(on_position_changed);
}

LRESULT Bar::on_scroll(WPARAM) {
    // The scroll code in the argument is ignored; the control's own position is taken as the
    // value.
    take_position(static_cast<int>(SendMessageA(hwnd_, TBM_GETPOS, 0, 0)));
    return 0;
}

LRESULT Bar::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_MOUSEWHEEL && on_wheel) {
        // The delta sits in the high word of the low 32 bits, also on 64-bit.
        int delta = static_cast<short>(HIWORD(static_cast<DWORD>(wparam)));
        // One notch (120) gives 1, -240 gives -2, and a finer wheel's 40 gives 0. Without an
        // on_wheel handler, the control moves itself and the change arrives through on_scroll.
        detail::fire(on_wheel, delta / WHEEL_DELTA, detail::key_state(LOWORD(wparam)));
        return 0;
    }
    return DefSubclassProc(hwnd_, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// ListView: report view, whole-row selection

// A list the form gives no columns shows its rows in one column as wide as the list, without
// a header.
void ListView::create(HWND parent, int control_id) {
    const bool headed = !def_.columns.empty();
    // With owner data, rows live in rows_ and the control asks for their text through
    // LVN_GETDISPINFO. Only then is the control subclassed.
    create_control(WC_LISTVIEWA,
                   LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | WS_TABSTOP |
                       (headed ? 0 : LVS_NOCOLUMNHEADER) | (owner_data() ? LVS_OWNERDATA : 0),
                   WS_EX_CLIENTEDGE, parent, control_id, Text());
    if (!hwnd_) return;
    if (owner_data()) SetWindowSubclass(hwnd_, list_view_procedure, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
    ListView_SetExtendedListViewStyle(hwnd_, LVS_EX_FULLROWSELECT);
    // An unheaded list gets one column of width 0, which after_resize widens to the client width.
    const std::vector<Column> unheaded = {{Text(), 0}};
    const std::vector<Column>& columns = headed ? def_.columns : unheaded;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<char*>(columns[i].caption.c_str());
        column.cx = columns[i].width;
        SendMessageA(hwnd_, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    after_resize();
    if (!def_.pictures.empty()) {
        // Images are 32 by 32 and serve as the small image list. Each decoded bitmap is copied in
        // and then deleted.
        images_ = ImageList_Create(32, 32, ILC_COLOR32, static_cast<int>(def_.pictures.size()), 0);
        for (const Picture& picture : def_.pictures) {
            HBITMAP bitmap = decode_picture(picture);
            ImageList_Add(images_, bitmap, nullptr);
            if (bitmap) DeleteObject(bitmap);
        }
        ListView_SetImageList(hwnd_, images_, LVSIL_SMALL);
    }
    if (def_.text_colour != DEFAULT_COLOUR) set_text_colour(def_.text_colour);
    if (def_.back_colour != DEFAULT_COLOUR) set_back_colour(def_.back_colour);
}

void ListView::after_resize() {
    // Only an unheaded list follows the control's width; headed columns keep their widths.
    if (def_.columns.empty()) ListView_SetColumnWidth(hwnd_, 0, client_rect(hwnd_).right);
}

int ListView::count() const {
    // With owner data, every appended row is counted, including those not yet announced to the
    // control.
    if (owner_data()) return static_cast<int>(rows_.size());
    return hwnd_ ? ListView_GetItemCount(hwnd_) : 0;
}

int ListView::current() const {
    if (!hwnd_) return -1;
    // Syncing first makes the control's row count match rows_ before the control is asked.
    const_cast<ListView*>(this)->sync_row_count();
    return ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED);
}

void ListView::set_current(int row) {
    if (!hwnd_) return;
    sync_row_count();
    if (row < 0) {
        // Row -1 applies the state to every row, clearing selection and focus. The row is not
        // scrolled into view.
        ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        return;
    }
    ListView_SetItemState(hwnd_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int ListView::insert_row(const Text& caption, int image) {
    if (!hwnd_) return -1;
    if (owner_data()) {
        // With owner data, a row is only appended, and one SYNC_ROWS_MESSAGE is posted per burst.
        // A loop adding 1000 rows posts once, and the control learns all 1000 rows in one
        // LVM_SETITEMCOUNT. Any earlier message passing through handle syncs sooner.
        rows_.push_back({{caption}, image});
        if (!sync_posted_) sync_posted_ = PostMessageA(hwnd_, SYNC_ROWS_MESSAGE, 0, 0) != FALSE;
        return static_cast<int>(rows_.size()) - 1;
    }
    LVITEMA item = {};
    // Without owner data, the row goes to the end, with an image only for an index of 0 or more.
    // The control returns the row's index, or -1.
    item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
    item.iItem = count();
    item.pszText = const_cast<char*>(caption.c_str());
    item.iImage = image;
    return static_cast<int>(SendMessageA(hwnd_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void ListView::set_text(int row, int column, const Text& text) {
    if (!hwnd_) return;
    if (owner_data()) {
        if (row < 0 || row >= count() || column < 0) return;
        std::vector<Text>& cells = rows_[static_cast<std::size_t>(row)].cells;
        // Missing cells up to the column are added empty.
        if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(static_cast<std::size_t>(column) + 1);
        cells[static_cast<std::size_t>(column)] = text;
        // Only rows the control already knows are redrawn. The rest show their text once the count
        // is synced.
        if (row < control_rows_) ListView_RedrawItems(hwnd_, row, row);
        return;
    }
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(hwnd_, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

Text ListView::text(int row, int column) const {
    if (!hwnd_ || row < 0 || row >= count()) return Text();
    if (owner_data()) {
        const std::vector<Text>& cells = rows_[static_cast<std::size_t>(row)].cells;
        return column >= 0 && static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)]
                                                                             : Text();
    }
    // Grow the buffer until the text fits (the control answers the copied length).
    for (std::size_t size = 256;; size *= 4) {
        Text buffer(size, '\0');
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = &buffer[0];
        item.cchTextMax = static_cast<int>(size);
        auto copied = static_cast<std::size_t>(
            SendMessageA(hwnd_, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
        // Example: a 300-character text in a 256-byte buffer copies 255, which with its terminator
        // fills the buffer. The next try uses 1024 and returns all 300. At 16,777,216 bytes the
        // buffer stops growing and what fit is returned.
        if (copied + 1 < size || size >= (1u << 24)) {
            buffer.resize(std::min(copied, size));
            return buffer;
        }
    }
}

bool ListView::delete_row(int row) {
    if (!hwnd_) return false;
    if (owner_data()) {
        if (row < 0 || row >= count()) return false;
        // Syncing before erasing makes control_rows_ equal rows_.size(), so both drop by one and
        // stay equal.
        sync_row_count();
        rows_.erase(rows_.begin() + row);
        --control_rows_;
    }
    // The control deletes its row too; without owner data, this is the only step.
    return ListView_DeleteItem(hwnd_, row);
}

void ListView::clear() {
    if (!hwnd_) return;
    // Swapping with an empty vector also frees the rows' memory.
    std::vector<Row>().swap(rows_);
    control_rows_ = 0;
    ListView_DeleteAllItems(hwnd_);
}

int ListView::find(const Text& text, int start) const {
    // Looks for an exact match on the first column, starting at start (a negative start means 0).
    // Returns -1 when none matches.
    for (int row = std::max(start, 0); row < count(); ++row) {
        if (this->text(row, 0) == text) return row;
    }
    return -1;
}

void ListView::ensure_visible(int row) {
    if (!hwnd_) return;
    // A row appended but not yet announced must be counted first, or the control would not know
    // it.
    sync_row_count();
    ListView_EnsureVisible(hwnd_, row, FALSE);
}

void ListView::sync_row_count() {
    if (!owner_data() || !hwnd_ || control_rows_ == count()) return;
    control_rows_ = count();  // first: the message below passes through handle() again
    // NOINVALIDATEALL and NOSCROLL keep the view and the scroll position as they were.
    SendMessageA(hwnd_, LVM_SETITEMCOUNT, static_cast<WPARAM>(control_rows_),
                 LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

LRESULT ListView::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == SYNC_ROWS_MESSAGE) {
        // Cleared so that the next insert posts a new sync.
        sync_posted_ = false;
        sync_row_count();
        return 0;
    }
    // Every message reaching the control first brings its row count up to date, so it never paints
    // or asks for rows with a stale count.
    sync_row_count();
    return DefSubclassProc(hwnd_, message, wparam, lparam);
}

// The rows the control shows are asked for in the form of the parent's notifications (ANSI for
// the runtime's windows); a text longer than the control's buffer is cut at a character.
namespace {

void copy_cell(const Text& text, LVITEMA& item) {
    // Copies at most cchTextMax - 1 bytes. A byte of 0x80 or more counts as the first of a
    // two-byte character, so no character is split: with cchTextMax 4, ab followed by a two-byte
    // character copies only ab.
    const auto room = static_cast<std::size_t>(item.cchTextMax) - 1;
    std::size_t length = 0;
    while (length < text.size()) {
        const std::size_t step = static_cast<unsigned char>(text[length]) >= 0x80 ? 2 : 1;
        if (length + step > std::min(room, text.size())) break;
        length += step;
    }
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), item.pszText);
    item.pszText[length] = '\0';
}

void copy_cell(const Text& text, LVITEMW& item) {
    // Converts from the ANSI code page into the control's wide buffer, leaving room for the
    // terminator written after the converted characters.
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), item.pszText,
                                     item.cchTextMax - 1);
    item.pszText[std::max(length, 0)] = L'\0';
}

}  // namespace

template <typename Item>
void ListView::fill_display_info(Item& item) const {
    // Rows outside rows_ are left unanswered. A column with no cell in the row shows empty, and
    // the row's image is given when asked for.
    if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= rows_.size()) return;
    const Row& row = rows_[static_cast<std::size_t>(item.iItem)];
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const bool kept = item.iSubItem >= 0 && static_cast<std::size_t>(item.iSubItem) < row.cells.size();
        copy_cell(kept ? row.cells[static_cast<std::size_t>(item.iSubItem)] : Text(), item);
    }
    if (item.mask & LVIF_IMAGE) item.iImage = row.image;
}

// Typing in the list selects the next row whose first column begins with what was typed,
// ASCII letters in either case, as the control itself does for the rows it keeps.
int ListView::find_prefix(const Text& prefix, int start) const {
    // The search wraps around from start: for rows Apple, banana and Cherry, prefix B with start 2
    // tries rows 2, 0 and 1 and returns 1. Only A to Z are folded; other bytes must match exactly.
    const int rows = count();
    if (rows == 0 || prefix.empty()) return -1;
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    start = std::clamp(start, 0, rows - 1);
    for (int step = 0; step < rows; ++step) {
        const int row = (start + step) % rows;
        const Text caption = text(row, 0);
        if (caption.size() < prefix.size()) continue;
        if (std::equal(prefix.begin(), prefix.end(), caption.begin(),
                       [&fold](char a, char b) { return fold(a) == fold(b); }))
            return row;
    }
    return -1;
}

int ListView::column_count() const {
    // Returns 0 without a control or a header.
    HWND header = hwnd_ ? ListView_GetHeader(hwnd_) : nullptr;
    return header ? Header_GetItemCount(header) : 0;
}

int ListView::column_width(int column) const { return hwnd_ ? ListView_GetColumnWidth(hwnd_, column) : 0; }

void ListView::set_column_width(int column, int width) {
    if (hwnd_) ListView_SetColumnWidth(hwnd_, column, width);
}

void ListView::set_text_colour(COLORREF value) {
    if (!hwnd_) return;
    ListView_SetTextColor(hwnd_, value);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void ListView::set_back_colour(COLORREF value) {
    if (!hwnd_) return;
    // Setting the text background too keeps cell backgrounds the same colour as the list.
    ListView_SetBkColor(hwnd_, value);
    ListView_SetTextBkColor(hwnd_, value);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT ListView::on_notify(NMHDR* header) {
    switch (header->code) {
        case LVN_GETDISPINFOA: fill_display_info(reinterpret_cast<NMLVDISPINFOA*>(header)->item); break;
        case LVN_GETDISPINFOW: fill_display_info(reinterpret_cast<NMLVDISPINFOW*>(header)->item); break;
        case LVN_ODFINDITEMA: {
            auto* find = reinterpret_cast<NMLVFINDITEMA*>(header);
            // A search that asks for neither a string nor a prefix, or that has no text, answers
            // -1 (no match).
            if (!(find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find->lvfi.psz) return -1;
            return find_prefix(find->lvfi.psz, find->iStart);
        }
        case LVN_ODFINDITEMW: {
            auto* find = reinterpret_cast<NMLVFINDITEMW*>(header);
            if (!(find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find->lvfi.psz) return -1;
            // The prefix is converted to ANSI, at most 255 bytes, and the zeroed buffer keeps it
            // terminated.
            char prefix[256] = {};
            WideCharToMultiByte(CP_ACP, 0, find->lvfi.psz, -1, prefix, sizeof prefix - 1, nullptr, nullptr);
            return find_prefix(prefix, find->iStart);
        }
        case NM_DBLCLK: {
            // The point is where the cursor is now, in the list's client coordinates, and the keys
            // are read from their current state, because the notification carries neither.
            POINT at = {};
            GetCursorPos(&at);
            ScreenToClient(hwnd_, &at);
            int keys = (GetKeyState(VK_CONTROL) < 0 ? KEY_CTRL : 0) |
                       (GetKeyState(VK_SHIFT) < 0 ? KEY_SHIFT : 0) | (GetKeyState(VK_MENU) < 0 ? KEY_ALT : 0);
            detail::fire(on_double_click, static_cast<int>(at.x), static_cast<int>(at.y), keys);
            break;
        }
        case NM_RCLICK: detail::fire(on_right_click); break;
        case LVN_ITEMCHANGED: {
            auto* change = reinterpret_cast<NMLISTVIEW*>(header);
            // Fires only when the selected bit flips, so a row losing the selection fires as well
            // as a row gaining it. Changes to focus alone fire nothing.
            bool selection = (change->uChanged & LVIF_STATE) &&
                             ((change->uOldState ^ change->uNewState) & LVIS_SELECTED);
            if (selection) detail::fire(on_item_changed);
            break;
        }
        default: break;
    }
    return 0;
}

}  // namespace gui
