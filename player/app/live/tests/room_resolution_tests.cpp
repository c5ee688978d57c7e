// A room resolved while the user goes on using the window: the room's page comes from a site on
// 127.0.0.1 that holds it until the test has acted, and the room opens over the current media
// only when that media has not changed meanwhile.
#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "player/app/live/live_streams.h"
#include "player/app/live/tests/live_window_fixture.h"
#include "player/app/lists/media_lists.h"

namespace {

using namespace forms;

constexpr DWORD WAIT_MS = 30000;
// A held page waits up to WAIT_MS past its request for the user's action to show; the player
// waits longer for it, so a slow machine never makes it give up on a page still held.
constexpr int32_t SITE_TIMEOUT_SECONDS = static_cast<int32_t>(3 * WAIT_MS / 1000);

// A room site on 127.0.0.1 that answers each request for a page, by its path, with a room page
// naming the room's stream ("_id" as a Kugou room page does); while held, a page waits until let
// go. Every connection is served on a thread of its own: one the player left open, or one that
// never brings a whole request, keeps no later request waiting.
class HeldRoomSite {
public:
    HeldRoomSite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 16) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        acceptor_ = std::thread([this] { accept_connections(); });
    }

    ~HeldRoomSite() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            for (SOCKET client : clients_) shutdown(client, SD_BOTH);
        }
        changed_.notify_all();
        closesocket(listener_);
        acceptor_.join();
        for (std::thread& connection : connections_) connection.join();
        WSACleanup();
    }

    bool listening() const { return port_ != 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // Pages asked for from now on wait until let go; returns how often the path was asked for.
    int hold(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
        return requests_[path];
    }
    // The path was asked for more than `before` times, waiting for it up to WAIT_MS.
    bool wait_asked(const std::string& path, int before) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return requests_[path] > before; });
    }
    // Sends the held pages, and any page asked for until the next hold at once.
    void let_go() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

    static constexpr char STREAM_ID[] = "held7001";

private:
    void accept_connections() {
        for (;;) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                closesocket(client);
                return;
            }
            clients_.insert(client);
            connections_.emplace_back([this, client] { serve(client); });
        }
    }

    // The path of the request's first line; empty when the connection ends before the request
    // is whole.
    static std::string read_request_path(SOCKET client) {
        std::string request;
        char buffer[4096];
        for (int got; request.find("\r\n\r\n") == std::string::npos;) {
            if ((got = recv(client, buffer, sizeof(buffer), 0)) <= 0) return {};
            request.append(buffer, static_cast<size_t>(got));
        }
        const size_t path = request.find(' ') + 1;
        return request.substr(path, request.find(' ', path) - path);
    }

    void serve(SOCKET client) {
        const std::string path = read_request_path(client);
        if (!path.empty()) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++requests_[path];
                changed_.notify_all();
                changed_.wait(lock, [this] { return !held_ || stopping_; });
            }
            const std::string page = std::string("<div id=\"app\" data-room_id=\"") + STREAM_ID + "\">held</div>";
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                       std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
            send(client, answer.data(), static_cast<int>(answer.size()), 0);
        }
        shutdown(client, SD_SEND);
        const std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(client);
        closesocket(client);
    }

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool held_ = false;
    std::map<std::string, int> requests_;
    std::set<SOCKET> clients_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

class RoomResolution : public LiveWindowTest {
protected:
    void SetUp() override {
        LiveWindowTest::SetUp();
        ASSERT_TRUE(site.listening());
        // This test runs from a program folder of its own: no other test reads this setting.
        ASSERT_TRUE(write_setting("服务", "KUGOU_ROOM_BASE", site.base()));
        g_site_timeout_seconds = SITE_TIMEOUT_SECONDS;
    }
    void TearDown() override {
        write_setting("服务", "KUGOU_ROOM_BASE", fixture_base("KUGOU_ROOM_BASE"));
        LiveWindowTest::TearDown();
    }

    // The engine journal holds a line beginning with the text, waiting for it up to WAIT_MS.
    static bool journal_shows(const std::string& line) {
        for (const DWORD start = GetTickCount(); GetTickCount() - start < WAIT_MS; Sleep(5)) {
            const int size = StandIn_GetJournal(nullptr, 0);
            std::string journal(static_cast<size_t>(size) + 1, '\0');
            StandIn_GetJournal(journal.data(), size + 1);
            if (journal.compare(0, line.size(), line) == 0 || journal.find("\n" + line) != std::string::npos) return true;
        }
        return false;
    }

    HeldRoomSite site;
};

// The windows of the main window's controls the user acts on, by id.
using Controls = std::map<gui::ObjectId, HWND>;

// What the user does while the room's page is held, posted to the window as input is; the
// engine call that shows it was done; and the current media after the page came, when it is not
// the room.
struct Meanwhile {
    const char* what;
    std::function<void(const Controls&)> act;  // none: the page comes at once
    const char* engine_call;
    bool room_opens;
    const char* title;
    const char* address;
};

// Before the room, the play list's first row plays; then the room is asked for and, while its
// page is held, the user acts. The room opens, joins the history and is logged only when the
// current media is still what it was when the room was asked for; otherwise what the user chose
// stays current and playing, and the room's address waits in the stream list.
TEST_F(RoomResolution, OpensOnlyWhenTheCurrentMediaHasNotChangedMeanwhile) {
    const std::vector<MediaListRow> play_list = {{"第一", "http://127.0.0.1/one.flv"}, {"第二", "http://127.0.0.1/two.flv"}};
    auto button = [](gui::ObjectId id) {
        return [id](const Controls& controls) { PostMessageA(controls.at(id), BM_CLICK, 0, 0); };
    };
    const Meanwhile cases[] = {
        {"nothing", {}, "", true, nullptr, nullptr},
        {"pause", button(超级按钮_暂停), "APlayer_Pause", true, nullptr, nullptr},
        {"the same first row played again", button(超级按钮_播放), "APlayer_OpenA http://127.0.0.1/one.flv", false,
         "第一", "http://127.0.0.1/one.flv"},
        {"the second row double-clicked on its page",
         [](const Controls& controls) {
             const HWND list = controls.at(超级列表框_列表);
             PostMessageA(controls.at(超级按钮_列表_1), BM_CLICK, 0, 0);
             RECT row = {LVIR_BOUNDS, 0, 0, 0};
             SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
             const LPARAM at = MAKELPARAM(row.left + 8, (row.top + row.bottom) / 2);
             PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
             PostMessageA(list, WM_LBUTTONUP, 0, at);
             PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
             PostMessageA(list, WM_LBUTTONUP, 0, at);
         },
         "APlayer_OpenA http://127.0.0.1/two.flv", false, "第二", "http://127.0.0.1/two.flv"},
        {"stop", button(超级按钮_停止), "APlayer_Close", false, "", ""},
    };
    double_click_row(list(超级列表框_功能), 2);  // 酷狗直播
    wait_for_category_loads();
    double_click_row(list(超级列表框_直播分类), 1);
    auto& rooms = list(超级列表框_主播列表);
    ASSERT_GT(rooms.count(), 0);
    const std::string streamer = rooms.text(0, 1);
    const std::string room_path = "/" + rooms.text(0, find_live_site("酷狗直播")->room_key_column);
    const std::string room_address =
        fixture_base("KUGOU_STREAM_BASE") + "/live/fx_hifi_" + HeldRoomSite::STREAM_ID + ".flv";
    auto& history = list(超级列表框_记录);
    auto& streams = list(超级列表框_直播地址);
    for (const Meanwhile& c : cases) {
        // The user acts once the page is asked for, or at once: before the request even leaves.
        for (const bool at_once : {false, true}) {
            const std::string what = c.what + std::string(at_once ? ", at once" : ", once the page is asked for");
            auto& plays = list(超级列表框_列表);
            plays.clear();
            for (const MediaListRow& row : play_list) append_list_row(plays, row.title, row.address);
            history.clear();
            main().get<gui::PageControl>(高级选择夹_列表).set_current(3);
            main().get<gui::StyledButton>(超级按钮_播放).on_click();
            settle();
            StandIn_ClearJournal();
            g_log_text.clear();
            const int asked_before = site.hold(room_path);

            Controls controls;
            for (gui::ObjectId id : {超级按钮_暂停, 超级按钮_播放, 超级按钮_停止, 超级按钮_列表_1, 超级列表框_列表}) {
                controls[id] = main().find(id)->hwnd();
            }
            // The room's double-click is posted first, so the action always follows it.
            const POINT room = row_point(rooms, 0);
            for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
                post_mouse(rooms, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, room);
            }
            bool asked = false;
            bool acted = true;
            std::thread user([&] {
                if (at_once && c.act) {
                    c.act(controls);
                    acted = journal_shows(c.engine_call);
                }
                asked = site.wait_asked(room_path, asked_before);
                if (asked && !at_once && c.act) {
                    c.act(controls);
                    acted = journal_shows(c.engine_call);
                }
                site.let_go();
            });
            settle();
            user.join();
            settle();
            EXPECT_TRUE(asked) << what;
            EXPECT_TRUE(acted) << what;

            ASSERT_EQ(streams.count(), 1) << what;
            EXPECT_EQ(streams.text(0, 1), room_address) << what;
            const Lines room_lines = logged({"酷狗在线直播："});
            const Lines engine_opened = opened();
            bool in_history = false;
            for (int row = 0; row < history.count(); ++row) in_history = in_history || history.text(row, 2) == room_address;
            EXPECT_EQ(g_current_title, c.room_opens ? streamer : c.title) << what;
            EXPECT_EQ(g_current_address, c.room_opens ? room_address : c.address) << what;
            EXPECT_EQ(std::count(engine_opened.begin(), engine_opened.end(), room_address), c.room_opens ? 1 : 0) << what;
            EXPECT_EQ(in_history, c.room_opens) << what;
            EXPECT_EQ(room_lines, c.room_opens ? Lines{"酷狗在线直播：" + streamer} : Lines{}) << what;
            if (c.room_opens) {
                EXPECT_EQ(engine_opened.back(), room_address) << what;
            }
            EXPECT_TRUE(shell.boxes.empty()) << what;
        }
    }
}

}  // namespace
