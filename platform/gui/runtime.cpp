// Form registry, window loading, the message loop and the exit routine.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/gui/internal.h"

namespace gui {
namespace {

struct FormEntry {
    const FormDef* form;
    std::function<void(Window&)> binder;
};

std::map<ObjectId, FormEntry>& forms() {
    static std::map<ObjectId, FormEntry> registry;
    return registry;
}

std::vector<std::unique_ptr<Window>>& windows() {
    static std::vector<std::unique_ptr<Window>> loaded;
    return loaded;
}

int g_handler_depth = 0;
std::function<void()> g_exit_routine;
bool g_exit_routine_ran = false;

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<Window*>(create->lpCreateParams)->attach(hwnd);
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!window) return DefWindowProcA(hwnd, message, wparam, lparam);
    return window->handle(message, wparam, lparam);
}

LRESULT CALLBACK panel_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, detail::PANEL_WINDOW_SLOT));
    auto* box = reinterpret_cast<PictureBox*>(GetWindowLongPtrA(hwnd, detail::PANEL_BOX_SLOT));
    if (window) {
        LRESULT result = 0;
        if (detail::route_child_message(*window, message, wparam, lparam, result)) return result;
    }
    if (box) return box->handle(message, wparam, lparam);
    // A page lies over its whole page control: where it holds no component, the control shows
    // through (its tab strip among it) and takes the mouse.
    switch (message) {
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_ERASEBKGND: {
            // The control draws its tabs and edges over its face colour, as it stands on it.
            RECT area;
            GetClientRect(hwnd, &area);
            FillRect(reinterpret_cast<HDC>(wparam), &area, GetSysColorBrush(COLOR_BTNFACE));
            SendMessageA(GetParent(hwnd), WM_PRINTCLIENT, wparam, PRF_CLIENT);
            return 1;
        }
        default: break;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

bool register_classes() {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = detail::instance();
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.lpszClassName = detail::WINDOW_CLASS;
    if (!RegisterClassExA(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    WNDCLASSEXA panel_class = window_class;
    panel_class.lpfnWndProc = panel_procedure;
    panel_class.cbWndExtra = 2 * sizeof(LONG_PTR);
    panel_class.hCursor = nullptr;  // picture boxes choose their own
    panel_class.lpszClassName = detail::PANEL_CLASS;
    if (!RegisterClassExA(&panel_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    return true;
}

void reap_closed_windows() {
    if (g_handler_depth > 0) return;
    auto& loaded = windows();
    loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                [](const std::unique_ptr<Window>& w) { return w->closed(); }),
                 loaded.end());
}

bool any_window_open() {
    return std::any_of(windows().begin(), windows().end(),
                       [](const std::unique_ptr<Window>& w) { return !w->closed(); });
}

void exit_routine_at_exit() { run_exit_routine(); }

// A message-only window of the thread that initialised the runtime: another thread queues its
// work and sends the window a message, which runs what is queued. The message carries no
// pointer, so one sent from elsewhere runs nothing foreign.
constexpr const char* WORK_CLASS = "GuiRuntimeWork";
constexpr UINT WORK_MESSAGE = WM_APP + 1;
HWND g_work_window = nullptr;
DWORD g_ui_thread = 0;
std::mutex g_work_lock;
std::deque<const std::function<void()>*> g_work;

void run_queued_work() {
    for (;;) {
        const std::function<void()>* work = nullptr;
        {
            std::lock_guard<std::mutex> hold(g_work_lock);
            if (g_work.empty()) return;
            work = g_work.front();
            g_work.pop_front();
        }
        detail::HandlerScope scope;  // no window is freed while the work may use it
        (*work)();
    }
}

LRESULT CALLBACK work_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WORK_MESSAGE) return DefWindowProcA(hwnd, message, wparam, lparam);
    run_queued_work();
    return 1;
}

bool create_work_window() {
    WNDCLASSEXA work_class = {};
    work_class.cbSize = sizeof(work_class);
    work_class.lpfnWndProc = work_procedure;
    work_class.hInstance = detail::instance();
    work_class.lpszClassName = WORK_CLASS;
    if (!RegisterClassExA(&work_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    g_work_window = CreateWindowExA(0, WORK_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, detail::instance(), nullptr);
    g_ui_thread = GetCurrentThreadId();
    return g_work_window != nullptr;
}

}  // namespace

namespace detail {

HINSTANCE instance() { return GetModuleHandleA(nullptr); }

int key_state(WPARAM mouse_flags) {
    int keys = 0;
    if (mouse_flags & MK_CONTROL) keys |= KEY_CTRL;
    if (mouse_flags & MK_SHIFT) keys |= KEY_SHIFT;
    if (GetKeyState(VK_MENU) < 0) keys |= KEY_ALT;
    return keys;
}

HandlerScope::HandlerScope() { ++g_handler_depth; }
HandlerScope::~HandlerScope() { --g_handler_depth; }

void window_destroyed(Window&) {
    if (!any_window_open()) PostQuitMessage(0);
}

}  // namespace detail

bool init_runtime() {
    static bool done = false;
    if (done) return true;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_BAR_CLASSES |
                                                           ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    if (!register_classes() || !create_work_window()) return false;
    std::atexit(exit_routine_at_exit);
    done = true;
    return true;
}

void register_form(const FormDef& form, std::function<void(Window&)> binder) {
    forms()[form.id] = FormEntry{&form, std::move(binder)};
}

Window* load_window(ObjectId id, Window* owner, bool modal) {
    auto entry = forms().find(id);
    if (entry == forms().end() || !init_runtime()) return nullptr;
    windows().push_back(std::make_unique<Window>(*entry->second.form, owner, modal));
    Window* window = windows().back().get();
    detail::HandlerScope scope;  // the window may close itself inside its created event
    if (!window->create()) return nullptr;
    if (entry->second.binder) entry->second.binder(*window);
    window->finish_load();
    return window->closed() ? nullptr : window;
}

Window* find_window(ObjectId id) {
    for (auto& window : windows()) {
        if (window->id() == id && !window->closed()) return window.get();
    }
    return nullptr;
}

void run_message_loop() {
    MSG message;
    while (any_window_open() && GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        reap_closed_windows();
    }
}

void process_messages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

namespace {

// A piece of work on a thread of its own, shared by that thread and the one waiting for it, so
// whichever lets go last frees it.
struct BackgroundWork {
    std::function<void()> work;
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~BackgroundWork() {
        if (ended) CloseHandle(ended);
    }
};

DWORD WINAPI run_background_work(void* parameter) {
    const std::unique_ptr<std::shared_ptr<BackgroundWork>> job(static_cast<std::shared_ptr<BackgroundWork>*>(parameter));
    (*job)->work();
    SetEvent((*job)->ended);
    return 0;
}

// Handles window events until the event (when given) is set, the time passes, no window is left
// or the watched window (when given) closes; true when the event was set. A quit request met on
// the way is kept back and posted again at the end, so the loops further out still see it;
// handling it here would end the wait at once in a program that has windows again.
bool wait_for(HANDLE event, DWORD bound_ms, const Window* watched = nullptr) {
    detail::HandlerScope scope;  // windows closed meanwhile stay allocated for the caller
    const ULONGLONG start = GetTickCount64();
    std::optional<WPARAM> quit;
    bool set = false;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = message.wParam;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (watched && watched->closed()) break;  // whatever else happened meanwhile
        if (event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
            set = true;
            break;
        }
        if (!any_window_open()) break;
        DWORD left = INFINITE;
        if (bound_ms != INFINITE) {
            const ULONGLONG passed = GetTickCount64() - start;
            if (passed >= bound_ms) break;
            left = static_cast<DWORD>(bound_ms - passed);
        }
        MsgWaitForMultipleObjectsEx(event ? 1 : 0, event ? &event : nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (quit) PostQuitMessage(static_cast<int>(*quit));
    return set;
}

// Only the UI thread has window events to handle, and its windows to watch; another thread just
// waits.
bool wait_handling_events_while_open(HANDLE event, DWORD bound_ms, const Window* watched) {
    return g_work_window != nullptr && GetCurrentThreadId() == g_ui_thread
               ? wait_for(event, bound_ms, watched)
               : WaitForSingleObject(event, bound_ms) == WAIT_OBJECT_0;
}

}  // namespace

void wait_handling_events(DWORD milliseconds) { wait_for(nullptr, milliseconds); }

bool wait_for_event_handling_events(HANDLE event, DWORD bound_ms) {
    return wait_handling_events_while_open(event, bound_ms, nullptr);
}

bool run_handling_events(std::function<void()> work, DWORD bound_ms, const std::function<void()>& on_time_out,
                         const Window* for_window) {
    auto job = std::make_shared<BackgroundWork>();
    job->work = std::move(work);
    auto* handed = new std::shared_ptr<BackgroundWork>(job);
    HANDLE thread = job->ended ? CreateThread(nullptr, 0, run_background_work, handed, 0, nullptr) : nullptr;
    if (thread == nullptr) {
        // No thread to spare: the work runs here, and only its own bounds hold.
        delete handed;
        job->work();
        return true;
    }
    CloseHandle(thread);
    const bool ended = wait_handling_events_while_open(job->ended, bound_ms, for_window);
    if (!ended && on_time_out) on_time_out();
    return ended;
}

namespace detail {

void run_modal_loop(const Window& modal_window) {
    MSG message;
    while (!modal_window.closed() && GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::vector<Window*> open_windows() {
    std::vector<Window*> result;
    for (auto& window : windows()) {
        if (!window->closed()) result.push_back(window.get());
    }
    return result;
}

}  // namespace detail

bool run_on_ui_thread(const std::function<void()>& work) {
    if (g_work_window == nullptr) return false;
    if (GetCurrentThreadId() == g_ui_thread) {
        detail::HandlerScope scope;
        work();
        return true;
    }
    {
        std::lock_guard<std::mutex> hold(g_work_lock);
        g_work.push_back(&work);
    }
    // The sender waits until its message is handled, and its work runs no later than that.
    if (SendMessageA(g_work_window, WORK_MESSAGE, 0, 0) == 1) return true;
    std::lock_guard<std::mutex> hold(g_work_lock);
    const auto queued = std::find(g_work.begin(), g_work.end(), &work);
    if (queued == g_work.end()) return true;  // an earlier message ran it
    g_work.erase(queued);
    return false;
}

void set_exit_routine(std::function<void()> routine) {
    g_exit_routine = std::move(routine);
    g_exit_routine_ran = false;
}

void run_exit_routine() {
    if (g_exit_routine_ran || !g_exit_routine) return;
    g_exit_routine_ran = true;
    g_exit_routine();
}

Text program_directory() {
    char path[MAX_PATH * 2] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // The last "\" character, found by the code page's own walk: a second byte 0x5C of a
    // two-byte character in the program's name is no separator.
    const char* slash = nullptr;
    for (const char* at = path; at < path + length && *at; at = CharNextA(at)) {
        if (*at == '\\') slash = at;
    }
    return slash ? Text(path, static_cast<size_t>(slash - path)) : Text(".");
}

}  // namespace gui
