// A small window runtime over plain Win32 and the common controls.
//
// Windows are described as data (FormDef: the window, its components and its menus, each with a
// fixed 32-bit id whose top byte tells its kind) and loaded by id. Every component kind is one
// small class whose events are callable members; program code sets them in the binder that is
// registered with the form and reaches windows and components only through these classes.
//
// Texts are code page 936 byte strings. Win32 control ids stay small (the index of the component
// in its form plus one); the runtime maps them back to the fixed ids.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui {

using Text = std::string;
using ObjectId = std::uint32_t;

// Top byte of an ObjectId.
constexpr std::uint8_t ID_KIND_WINDOW = 0x52;
constexpr std::uint8_t ID_KIND_COMPONENT = 0x16;
constexpr std::uint8_t ID_KIND_MENU_ITEM = 0x06;
constexpr std::uint8_t id_kind(ObjectId id) { return static_cast<std::uint8_t>(id >> 24); }

// A colour value that means "leave the system's colour".
constexpr COLORREF DEFAULT_COLOUR = 0xFFFFFFFFu;

// Key state bits of mouse events.
constexpr int KEY_CTRL = 1;
constexpr int KEY_SHIFT = 2;
constexpr int KEY_ALT = 4;

enum class Kind {
    PICTURE_BOX,
    LABEL,
    TRANSPARENT_LABEL,
    EDIT_BOX,
    BUTTON,
    STYLED_BUTTON,
    COMBO_BOX,
    COLOUR_PICKER,
    COMMON_DIALOG,
    TIMER,
    DROP_TARGET,
    PAGE_CONTROL,
    BAR,
    LIST_VIEW,
};

enum class Border { NONE, FIXED, RESIZABLE, DEFAULT };

enum class Placement { NORMAL, CENTRED, MINIMISED, MAXIMISED };

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// An encoded JPEG or PNG picture stored with a form.
struct Picture {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

struct Column {
    Text caption;
    int width = 0;
};

struct ComponentDef {
    ObjectId id = 0;
    Text name;
    Kind kind = Kind::PICTURE_BOX;
    ObjectId parent = 0;  // 0: the window itself
    int page = -1;        // page of the parent page control, or -1
    Rect rect;
    bool visible = true;
    bool enabled = true;
    Text caption;
    COLORREF back_colour = DEFAULT_COLOUR;
    COLORREF text_colour = DEFAULT_COLOUR;
    // Styled button: background while hovered and while focused.
    COLORREF hover_colour = DEFAULT_COLOUR;
    COLORREF focus_colour = DEFAULT_COLOUR;
    // Picture box: its picture; styled button: normal and hover pictures; page control: one per
    // page; list view: its image list.
    std::vector<Picture> pictures;
    std::vector<Text> pages;      // page control
    std::vector<Column> columns;  // list view
    std::vector<Text> items;      // combo box
    int minimum = 0;              // bar
    int maximum = 100;            // bar
    int position = 0;             // bar
    Text filter;                  // common dialog: "description|patterns|..."
    int period = 0;               // timer, milliseconds; 0 stopped
    LPCSTR cursor = nullptr;      // picture box: a system cursor (IDC_*), or the arrow
    bool multi_line = false;      // edit box: several lines with scroll bars
    // List view: the component keeps the rows and the control asks for the ones it shows
    // (owner data), so a list of a hundred thousand rows fills and clears at once.
    bool owner_data = false;
};

// One entry of a form's menus, in order. Level 0 entries are the pop-up menus themselves;
// an entry belongs to the nearest entry above it with a smaller level.
struct MenuItemDef {
    ObjectId id = 0;
    int level = 0;
    Text caption;  // "-" is a separator
    bool hidden = false;
    bool checked = false;
    bool enabled = true;
};

struct FormDef {
    ObjectId id = 0;
    Text name;
    Text caption;
    Rect rect;
    Border border = Border::DEFAULT;
    bool visible = true;
    COLORREF back_colour = DEFAULT_COLOUR;
    int icon_resource = 0;  // resource id of the program icon, 0 none
    Picture picture;        // background picture
    std::vector<ComponentDef> components;
    std::vector<MenuItemDef> menus;
};

class Window;

// ---------------------------------------------------------------------------------------------
// Components

class Component {
public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    ObjectId id() const { return def_.id; }
    const Text& name() const { return def_.name; }
    Kind kind() const { return def_.kind; }
    Window& window() const { return window_; }
    HWND hwnd() const { return hwnd_; }

    int left() const;
    int top() const;
    int width() const;
    int height() const;
    Rect rect() const;
    void set_left(int value);
    void set_top(int value);
    void set_width(int value);
    void set_height(int value);
    void set_rect(const Rect& value);
    int client_width() const;
    int client_height() const;

    // The stored visibility: a component inside a hidden parent still reads as visible.
    bool visible() const { return visible_; }
    void set_visible(bool value);
    bool enabled() const { return enabled_; }
    void set_enabled(bool value);
    std::intptr_t tag() const { return tag_; }
    void set_tag(std::intptr_t value) { tag_ = value; }

    // Runtime internals.
    Component(Window& window, const ComponentDef& def);
    virtual void create(HWND parent, int control_id);
    virtual LRESULT on_command(WORD code);
    virtual LRESULT on_notify(NMHDR* header);
    virtual LRESULT on_scroll(WPARAM wparam);
    virtual bool on_draw_item(DRAWITEMSTRUCT* item);
    virtual HBRUSH on_colour(HDC dc);
    // The window that holds this component's children (a page control's page, a picture box).
    virtual HWND child_parent(int page) const;

protected:
    // Called after the native window was moved or sized by the program.
    virtual void after_resize() {}
    HWND create_control(const char* window_class, DWORD style, DWORD ex_style, HWND parent,
                        int control_id, const Text& caption);
    const ComponentDef def_;
    Window& window_;
    HWND hwnd_ = nullptr;
    bool visible_;
    bool enabled_;
    std::intptr_t tag_ = 0;
    Rect rect_;  // as stored while there is no native window (timers, dialogs, drop targets)
};

class PictureBox : public Component {
public:
    using Component::Component;
    COLORREF back_colour() const { return back_colour_; }
    void set_back_colour(COLORREF value);
    // (x, y, key state); the default handling of the message continues afterwards.
    std::function<void(int, int, int)> on_left_button_down;

    void create(HWND parent, int control_id) override;
    HWND child_parent(int page) const override;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

private:
    COLORREF back_colour_ = DEFAULT_COLOUR;
    HBITMAP picture_ = nullptr;
};

class Label : public Component {
public:
    using Component::Component;
    const Text& caption() const { return caption_; }
    void set_caption(const Text& value);
    COLORREF text_colour() const { return text_colour_; }
    void set_text_colour(COLORREF value);
    COLORREF back_colour() const { return back_colour_; }
    void set_back_colour(COLORREF value);

    void create(HWND parent, int control_id) override;
    HBRUSH on_colour(HDC dc) override;

private:
    Text caption_;
    COLORREF text_colour_ = DEFAULT_COLOUR;
    COLORREF back_colour_ = DEFAULT_COLOUR;
    HBRUSH brush_ = nullptr;
};

class EditBox : public Component {
public:
    using Component::Component;
    Text content() const;
    void set_content(const Text& value);
    void create(HWND parent, int control_id) override;
};

class Button : public Component {
public:
    using Component::Component;
    Text caption() const;
    void set_caption(const Text& value);
    std::function<void()> on_click;

    void create(HWND parent, int control_id) override;
    LRESULT on_command(WORD code) override;
};

class StyledButton : public Component {
public:
    using Component::Component;
    const Text& caption() const { return caption_; }
    void set_caption(const Text& value);
    void set_colours(COLORREF normal, COLORREF hover, COLORREF focus);
    std::function<void()> on_click;

    void create(HWND parent, int control_id) override;
    LRESULT on_command(WORD code) override;
    bool on_draw_item(DRAWITEMSTRUCT* item) override;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

private:
    Text caption_;
    COLORREF colours_[3] = {DEFAULT_COLOUR, DEFAULT_COLOUR, DEFAULT_COLOUR};
    HBITMAP pictures_[2] = {nullptr, nullptr};
    bool hover_ = false;
};

class ComboBox : public Component {
public:
    using Component::Component;
    int selected() const;
    // A program write fires no event.
    void set_selected(int index);
    int count() const;
    void add_item(const Text& text);
    // Fired only for a selection the user made.
    std::function<void()> on_selection_made;

    void create(HWND parent, int control_id) override;
    LRESULT on_command(WORD code) override;
};

class ColourPicker : public Component {
public:
    using Component::Component;
    COLORREF colour() const { return colour_; }
    void set_colour(COLORREF value);
    std::function<void()> on_colour_chosen;

    void create(HWND parent, int control_id) override;
    LRESULT on_command(WORD code) override;
    bool on_draw_item(DRAWITEMSTRUCT* item) override;

private:
    COLORREF colour_ = 0;
};

class CommonDialog : public Component {
public:
    using Component::Component;
    const Text& file_name() const { return file_name_; }
    void set_file_name(const Text& value) { file_name_ = value; }
    // True when the user confirmed; file_name() is then the chosen full path.
    bool show();

private:
    Text file_name_;
};

class Timer : public Component {
public:
    using Component::Component;
    ~Timer() override;
    int period() const { return period_; }
    // 0 stops the timer. Writing the period it already runs with keeps its phase.
    void set_period(int milliseconds);
    std::function<void()> on_tick;

    void create(HWND parent, int control_id) override;
    void fire();

private:
    int period_ = 0;
    HWND owner_ = nullptr;
    UINT_PTR timer_id_ = 0;
};

class DropTarget : public Component {
public:
    using Component::Component;
    // Accepts files dropped on the given native window.
    bool register_on(HWND target);
    HWND target() const { return target_; }
    // One text: the file name, or for several files each name followed by CR LF.
    std::function<void(const Text&)> on_files_dropped;
    // Hands a drop to the handler (called by the shell, or by a test).
    void drop(const Text& files);

private:
    HWND target_ = nullptr;
};

class PageControl : public Component {
public:
    using Component::Component;
    int current() const;
    // Selects and shows a page (-1 none).
    void set_current(int page);
    int page_count() const { return static_cast<int>(pages_.size()); }
    std::function<void()> on_page_changed;

    void create(HWND parent, int control_id) override;
    LRESULT on_notify(NMHDR* header) override;
    HWND child_parent(int page) const override;

protected:
    void after_resize() override;

private:
    void show_page(int page);
    std::vector<HWND> pages_;
    HIMAGELIST images_ = nullptr;
};

class Bar : public Component {
public:
    using Component::Component;
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void set_maximum(int value);
    int position() const { return position_; }
    // Kept within minimum and maximum; a different position fires on_position_changed. A new
    // maximum below the position pulls it in without the event: no position was written.
    void set_position(int value);
    std::function<void()> on_position_changed;
    // (signed steps of wheel delta / 120, key state)
    std::function<void(int, int)> on_wheel;

    void create(HWND parent, int control_id) override;
    LRESULT on_scroll(WPARAM wparam) override;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

private:
    void take_position(int value);
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

class ListView : public Component {
public:
    using Component::Component;
    int count() const;
    // The first selected row, or -1.
    int current() const;
    // -1 clears the selection; a row number selects and focuses that row.
    void set_current(int row);
    // Appends a row with its first-column caption and an image of the list's pictures (-1 none).
    int insert_row(const Text& caption, int image = -1);
    void set_text(int row, int column, const Text& text);
    Text text(int row, int column) const;
    bool delete_row(int row);
    void clear();
    // First row from `start` whose first column equals the text, or -1.
    int find(const Text& text, int start = 0) const;
    void ensure_visible(int row);
    int column_count() const;
    int column_width(int column) const;
    void set_column_width(int column, int width);
    void set_text_colour(COLORREF value);
    void set_back_colour(COLORREF value);

    std::function<void(int, int, int)> on_double_click;  // (x, y, key state)
    std::function<void()> on_right_click;
    std::function<void()> on_item_changed;

    void create(HWND parent, int control_id) override;
    LRESULT on_notify(NMHDR* header) override;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

protected:
    void after_resize() override;

private:
    struct Row {
        std::vector<Text> cells;
        int image = -1;
    };
    bool owner_data() const { return def_.owner_data; }
    // Owner data: rows appended since the control last learned the row count are told to it
    // before it handles its next message (one posted when they were appended), not one by one.
    void sync_row_count();
    template <typename Item>  // LVITEMA or LVITEMW
    void fill_display_info(Item& item) const;
    int find_prefix(const Text& prefix, int start) const;

    HIMAGELIST images_ = nullptr;
    std::vector<Row> rows_;
    int control_rows_ = 0;
    bool sync_posted_ = false;
};

// ---------------------------------------------------------------------------------------------
// Menus

class MenuItem {
public:
    MenuItem(Window& window, const MenuItemDef& def, UINT command);
    ObjectId id() const { return def_.id; }
    const Text& caption() const { return caption_; }
    void set_caption(const Text& value);
    bool hidden() const { return hidden_; }
    void set_hidden(bool value) { hidden_ = value; }
    bool checked() const { return checked_; }
    void set_checked(bool value) { checked_ = value; }
    bool enabled() const { return enabled_; }
    void set_enabled(bool value) { enabled_ = value; }
    std::function<void()> on_chosen;

    const MenuItemDef& def() const { return def_; }
    UINT command() const { return command_; }

private:
    MenuItemDef def_;
    UINT command_;
    Text caption_;
    bool hidden_;
    bool checked_;
    bool enabled_;
};

// ---------------------------------------------------------------------------------------------
// Windows

class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    ObjectId id() const { return def_.id; }
    const FormDef& def() const { return def_; }
    HWND hwnd() const { return hwnd_; }

    // Any component of this window, or nullptr.
    Component* find(ObjectId id) const;
    // A component of the given kind; a missing id or a different kind is a fatal runtime error.
    template <typename T>
    T& get(ObjectId id) const {
        T* typed = dynamic_cast<T*>(find(id));
        if (!typed) wrong_component(id);
        return *typed;
    }
    MenuItem* menu_item(ObjectId id) const;

    Text caption() const;
    void set_caption(const Text& value);
    int left() const;
    int top() const;
    int width() const;
    int height() const;
    void set_left(int value);
    void set_top(int value);
    void set_width(int value);
    void set_height(int value);
    int client_width() const;
    int client_height() const;
    bool visible() const;
    void set_visible(bool value);
    Border border() const { return border_; }
    void set_border(Border value);
    // Reading tells minimised, maximised or normal. Changing it acts only on a visible window;
    // centring restores a minimised or maximised window first.
    Placement placement() const;
    void set_placement(Placement value);
    // Shows a hidden window centred on the screen, placed before it shows and painted at once,
    // so it is never seen elsewhere or half drawn.
    void show_centred();
    bool topmost() const;
    void set_topmost(bool value);
    bool show_cursor() const { return cursor_shown_; }
    void set_show_cursor(bool value);
    void close();
    LRESULT send_message(UINT message, WPARAM wparam, LPARAM lparam);
    // Pops up a level 0 menu at the mouse cursor; a chosen item fires its on_chosen.
    void popup_menu(ObjectId menu);

    std::function<void()> on_created;
    std::function<void()> on_moved;
    std::function<void()> on_resized;
    std::function<void()> on_activated;
    std::function<void()> on_deactivated;
    std::function<void()> on_destroying;

    // Runtime internals.
    Window(const FormDef& def, Window* owner, bool modal);
    bool create();
    void attach(HWND hwnd) { hwnd_ = hwnd; }
    void finish_load();
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    Component* component_by_control(int control_id) const;
    bool closed() const { return hwnd_ == nullptr; }
    bool modal() const { return modal_; }

private:
    [[noreturn]] static void wrong_component(ObjectId id);
    HMENU build_menu(std::size_t first, int level) const;
    void apply_border();
    void centre();
    void fire_placement_events();
    void paint_background(HDC dc);

    const FormDef& def_;
    Window* owner_;
    bool modal_;
    HWND hwnd_ = nullptr;
    Border border_;
    bool loaded_ = false;  // moved and resized are held back until the created event has run
    bool cursor_shown_ = true;
    HBRUSH back_brush_ = nullptr;
    HBITMAP picture_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    std::vector<std::unique_ptr<MenuItem>> menu_items_;
};

// ---------------------------------------------------------------------------------------------
// The runtime

// Registers the common controls and the runtime's window classes. Safe to call more than once.
bool init_runtime();

// Makes a form loadable by id. The binder runs when the window is loaded, after its components
// exist and before its created event, and sets the event members.
void register_form(const FormDef& form, std::function<void(Window&)> binder = {});

// Loads a window: creates it (hidden when the form says so) and its components, runs its created
// event, then one moved and one resized event. A modal window disables the others and this call
// returns when it closes. Gives nullptr when the form is unknown or the window cannot be made.
Window* load_window(ObjectId id, Window* owner = nullptr, bool modal = false);

// A loaded window that is not closed, or nullptr.
Window* find_window(ObjectId id);

// Runs window events until no window of the program is left.
void run_message_loop();

// Handles pending window messages and returns (for long work on the UI thread).
void process_messages();

// Handles window events for the given time, or until no window of the program is left (the
// special functions library's wait).
void wait_handling_events(DWORD milliseconds);

// Waits until the event is set, handling window events meanwhile when the caller is the UI thread;
// true when it was set. False when bound_ms (INFINITE: no bound) pass first or, on the UI thread,
// no window of the program is left.
bool wait_for_event_handling_events(HANDLE event, DWORD bound_ms);

// Runs the work on a thread of its own and waits for it, handling window events meanwhile when
// the caller is the UI thread. True once the work has ended; false when bound_ms (INFINITE: no
// bound) pass first or, on the UI thread, no window of the program is left or the window given as
// for_window has closed (the work was for it; true says it is still open): on_time_out then runs
// on the calling thread, to make the work end (closing what it is blocked on). Work that outlives
// the wait runs on to its end unobserved, so it must own everything it uses.
bool run_handling_events(std::function<void()> work, DWORD bound_ms,
                         const std::function<void()>& on_time_out = {}, const Window* for_window = nullptr);

// Runs the work on the thread that initialised the runtime (the UI thread), where windows and
// components may be used, and returns once it has run. A call from another thread waits until
// the UI thread handles window messages; a call from the UI thread runs the work at once. False
// when it could not run (no runtime yet).
bool run_on_ui_thread(const std::function<void()>& work);

// Runs once at every program end (end_program, a fatal error, the end of the program).
void set_exit_routine(std::function<void()> routine);
void run_exit_routine();

// ---------------------------------------------------------------------------------------------
// The shell: everything that talks to the user or the desktop outside a window goes through one
// replaceable object, so tests can answer and observe it.

class Shell {
public:
    virtual ~Shell() = default;
    virtual int message_box(HWND owner, const Text& text, const Text& caption, UINT type);
    virtual void beep();
    virtual Text clipboard_text();
    virtual bool set_clipboard_text(const Text& text);
    // filter as "description|patterns|..."; file_name in: initial, out: the chosen path.
    virtual bool open_file_dialog(HWND owner, const Text& filter, Text& file_name);
    virtual bool register_drop_target(HWND target, DropTarget& drop_target);
    // The system colour chooser; colour in: initial, out: the chosen colour.
    virtual bool choose_colour(HWND owner, COLORREF& colour);
    // Shows a pop-up menu at a screen point and returns the command chosen, 0 for none.
    virtual UINT popup_menu(HWND owner, ObjectId menu, HMENU handle, POINT at);
    // Runs the exit routine and ends the process with the code (a test's shell may return).
    virtual void end_program(int exit_code);
};

// The shell in use; the default one talks to the real desktop. With the environment variable
// GUI_MESSAGE_LOG set to a file name, the default shell appends every message box (caption,
// text) to that file and answers it with its default button instead of showing it.
Shell& shell();
// nullptr puts the default shell back.
void set_shell(Shell* replacement);

// A message box; an empty caption shows "信息：".
int message_box(const Text& text, const Text& caption = Text(), UINT type = MB_OK,
                const Window* owner = nullptr);
void beep();
void end_program(int exit_code);

// The runtime's fatal error: a box "运行时出错!" with the code (0: none) and the message, then
// the program ends with exit code -1.
[[noreturn]] void fatal_runtime_error(int code, const Text& message);
Text runtime_error_text(int code, const Text& message);

// A function of an outside library loaded by name. A library or function that cannot be found
// is the runtime's fatal binding error, naming both.
FARPROC bind_outside_function(const Text& library, const char* function);

// Error codes of the runtime's own faults.
constexpr int ERROR_INDEX = 1;
constexpr int ERROR_WRONG_TYPE = 2;
constexpr int ERROR_OUT_OF_MEMORY = 3;
constexpr int ERROR_BINDING = 4;
constexpr int ERROR_LOAD_WINDOW = 5;

// Directory of the program file, without a trailing backslash.
Text program_directory();

// Decodes an encoded JPEG or PNG picture into a 32-bit top-down DIB section (nullptr on failure).
HBITMAP decode_picture(const Picture& picture);

}  // namespace gui
