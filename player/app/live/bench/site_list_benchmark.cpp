// Prints what a long site list costs on the real main window under Wine: 5,000 rows (the most a
// site page gives) appended to the shown room list and to the shown category list as a load
// appends them, how long the window took to answer a message meanwhile, and when a close asked
// as a fill began was taken and done; beside them, the same rooms in a room list whose control
// keeps its rows, as the site lists were made before. A benchmark, not a test: it prints figures
// and checks only that the work was done.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/lists/bench/bench_window.h"
#include "player/app/live/live_sites.h"

namespace {

using namespace forms;

// Pages of 高级选择夹_列表 and 高级选择夹_功能 that hold the lists.
constexpr int FUNCTIONS_PAGE = 3;
constexpr int CATEGORY_PAGE = 1;
constexpr int ROOM_PAGE = 2;

// Asks the window from a thread of its own, again and again, whether it answers (as the system
// asks to tell a hung window), and keeps the longest an answer took.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window) : thread_([this, window] { run(window); }) {}
    ~AnswerProbe() { stop(); }
    double stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        return slowest_;
    }

private:
    void run(HWND window) {
        while (!stopping_) {
            const double sent = now_seconds();
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result)) break;
            slowest_ = std::max(slowest_.load(), now_seconds() - sent);
            Sleep(1);
        }
    }

    std::atomic<bool> stopping_{false};
    std::atomic<double> slowest_{0};
    std::thread thread_;
};

// Rooms and categories as the sites name them: Chinese names and titles, numbers, addresses.
std::vector<RoomRow> rooms(int count) {
    std::vector<RoomRow> rows;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({"主播" + n, "深夜电台陪你聊天唱歌" + n, std::to_string(98765 - i), std::to_string(1098000 + i),
                        "https://p3.example.invalid/star/" + n + ".jpg", "https://live.example.invalid/" + n});
    }
    return rows;
}

std::vector<CategoryRow> categories(int count) {
    std::vector<CategoryRow> rows;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({"英雄联盟" + n, "https://www.example.invalid/g_" + n, n,
                        "https://sta.example.invalid/icon/" + n + ".png", std::to_string(3210 + i)});
    }
    return rows;
}

struct Fill {
    double appended;
    double shown;
    double slowest_answer;
};

// The rows appended to the shown list, then the messages that paint them.
template <typename Row>
Fill fill(gui::Window& window, gui::ListView& list, const std::vector<Row>& rows,
          void (*append)(gui::ListView&, const std::vector<Row>&)) {
    list.clear();
    gui::process_messages();
    AnswerProbe probe(window.hwnd());
    Sleep(20);  // the probe is asking
    const double start = now_seconds();
    append(list, rows);
    const double appended = now_seconds() - start;
    gui::process_messages();
    const double shown = now_seconds() - start;
    return {appended, shown, probe.stop()};
}

double g_close_taken = 0;

LRESULT CALLBACK note_close_taken(int code, WPARAM removed, LPARAM data) {
    const MSG* message = reinterpret_cast<const MSG*>(data);
    if (code == HC_ACTION && removed == PM_REMOVE && message->message == WM_CLOSE && g_close_taken == 0) {
        g_close_taken = now_seconds();
    }
    return CallNextHookEx(nullptr, code, removed, data);
}

// The main window shown with the live sites' page, its lists on the page given.
gui::Window* show_main_window(const gui::FormDef& form) {
    gui::register_form(form);
    gui::Window* window = gui::load_window(MainWindow);
    if (!window) return nullptr;
    window->show_centred();
    window->get<gui::PageControl>(高级选择夹_列表).set_current(FUNCTIONS_PAGE);
    gui::process_messages();
    return window;
}

// The main window as its lists were made before they kept their rows themselves: the control
// keeps the room list's rows, a message a cell.
const gui::FormDef& control_rows_form() {
    static const gui::FormDef form = [] {
        gui::FormDef copy = main_window_form();
        for (gui::ComponentDef& component : copy.components) {
            if (component.id == 超级列表框_主播列表) component.owner_data = false;
        }
        return copy;
    }();
    return form;
}

}  // namespace

// Arguments (for a quicker look): the rows of each list, and of the room list whose control
// keeps its rows.
int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int count = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(MAX_ROWS_PER_PAGE);
    const int control_count = argc > 2 ? std::atoi(argv[2]) : 200;
    QuietShell quiet;
    gui::init_runtime();
    gui::set_shell(&quiet);
    gui::Window* window = show_main_window(main_window_form());
    if (!window) return 1;
    auto* pages = &window->get<gui::PageControl>(高级选择夹_功能);
    auto* room_list = &window->get<gui::ListView>(超级列表框_主播列表);
    auto& category_list = window->get<gui::ListView>(超级列表框_直播分类);

    const std::vector<RoomRow> room_rows = rooms(count);
    pages->set_current(ROOM_PAGE);
    const Fill room_fill = fill(*window, *room_list, room_rows, append_room_rows);
    if (room_list->count() != count || room_list->text(count - 1, 4) != room_rows.back().key) return 1;
    std::printf("%d rooms appended to the shown room list: %.3f s, %.3f s with the paint after it; the window's "
                "slowest answer meanwhile %.3f s\n",
                count, room_fill.appended, room_fill.shown, room_fill.slowest_answer);

    const std::vector<CategoryRow> category_rows = categories(count);
    pages->set_current(CATEGORY_PAGE);
    const Fill category_fill = fill(*window, category_list, category_rows, append_category_rows);
    if (category_list.count() != count || category_list.text(count - 1, 2) != category_rows.back().address) return 1;
    std::printf("%d categories appended to the shown category list: %.3f s, %.3f s with the paint after it; the "
                "window's slowest answer meanwhile %.3f s\n",
                count, category_fill.appended, category_fill.shown, category_fill.slowest_answer);

    // A close the user asks as a room list begins to fill is done once the window takes it from
    // its queue. Wine then waits up to 2 s for a window manager to take the window off the
    // screen, which a bare X server does not have, before the window is gone.
    pages->set_current(ROOM_PAGE);
    room_list->clear();
    gui::process_messages();
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, note_close_taken, nullptr, GetCurrentThreadId());
    const double asked = now_seconds();
    PostMessageA(window->hwnd(), WM_CLOSE, 0, 0);
    append_room_rows(*room_list, room_rows);
    while (gui::find_window(MainWindow)) gui::wait_handling_events(1);
    const double gone = now_seconds() - asked;
    UnhookWindowsHookEx(hook);
    std::printf("a close asked as %d rooms began to fill: taken by the window %.3f s later, the window gone after "
                "%.3f s\n",
                count, g_close_taken - asked, gone);

    window = show_main_window(control_rows_form());
    if (!window) return 1;
    pages = &window->get<gui::PageControl>(高级选择夹_功能);
    room_list = &window->get<gui::ListView>(超级列表框_主播列表);
    pages->set_current(ROOM_PAGE);
    const std::vector<RoomRow> first(room_rows.begin(), room_rows.begin() + std::min(control_count, count));
    const Fill control_fill = fill(*window, *room_list, first, append_room_rows);
    std::printf("%d rooms appended to a room list whose control keeps the rows: %.3f s (%.1f ms a room), %.3f s "
                "with the paint after it; the window's slowest answer meanwhile %.3f s\n",
                room_list->count(), control_fill.appended, 1000 * control_fill.appended / std::max(room_list->count(), 1),
                control_fill.shown, control_fill.slowest_answer);
    window->close();
    gui::process_messages();
    return 0;
}
