// The started player (real main window, stand-in engine, recording shell) pointed at the local
// live-site fixtures (tools/fixtures/live_sites_server.py): the section [服务] of the settings
// file in this test's own program folder names the fixture's listeners. Mouse messages go to
// the list views themselves, so the controls raise their own notifications, as for a user.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <wininet.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/stand_in_engine.h"
#include "player/app/live/live_sites.h"
#include "player/app/settings.h"
#include "player/app/tests/startup_fixture.h"
#include "player/web/http_text.h"
#include "player/web/tests/test_certificate.h"

using Lines = std::vector<std::string>;

// Rows of the site list.
constexpr int HUYA = 0;
constexpr int DOUYU = 1;
constexpr int KUGOU = 2;
constexpr int BILIBILI = 3;

// The requests the fixture accepts and never answers (live_sites_server.py): a room list over
// https, a room page over https and one over http, reached through the site's row, the
// category's row and, for a room page, the room's row.
struct UnansweredSite {
    const char* name;
    int site_row;
    int category_row;
    int room_row;  // -1: the room list itself is awaited
    Lines requests;  // what the fixture hears, the unanswered address last
    const char* site;
    ServiceSetting endpoint;  // of the unanswered address
};

inline const std::vector<UnansweredSite>& unanswered_sites() {
    static const std::vector<UnansweredSite> sites = {
        {"room list over https", DOUYU, 3, -1, {"douyu_web /g_kj", "douyu_web /gapi/rkc/directory/mixList/2_208/1"},
         "斗鱼直播", ServiceSetting::DOUYU_WEB_BASE},
        {"room page over https", BILIBILI, 0, 3, {"bilibili_live /210003"}, "哔哩哔哩", ServiceSetting::BILIBILI_LIVE_BASE},
        {"room page over http", KUGOU, 1, 2, {"kugou_room /1098002"}, "酷狗直播", ServiceSetting::KUGOU_ROOM_BASE},
    };
    return sites;
}

// "NAME VALUE" lines of a file of the fixture's state folder.
inline std::map<std::string, std::string> fixture_pairs(const char* file) {
    std::map<std::string, std::string> pairs;
    std::ifstream in(std::string(LIVE_FIXTURE_STATE_DIR) + "/" + file);
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) pairs[line.substr(0, space)] = line.substr(space + 1);
    }
    return pairs;
}

// The endpoint settings that point at the fixture.
inline const std::map<std::string, std::string>& fixture_bases() {
    static const auto bases = fixture_pairs("bases");
    return bases;
}

inline std::string fixture_base(const std::string& setting) {
    const auto found = fixture_bases().find(setting);
    return found == fixture_bases().end() ? std::string() : found->second;
}

// The listener the fixture's stream addresses point at.
inline std::string fixture_streams() { return "http://127.0.0.1:" + fixture_pairs("ports")["streams"]; }

inline Lines file_lines(const std::string& path) {
    Lines lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LiveWindowTest : public StartedPlayer {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(trust_certificate(LIVE_FIXTURE_STATE_DIR "/secure.der"));
        ASSERT_FALSE(fixture_bases().empty()) << "the live-site fixture is not running";
        for (const auto& [setting, value] : fixture_bases()) ASSERT_TRUE(write_setting("服务", setting, value));
    }

    void SetUp() override {
        // Tests run side by side against the one fixture: a cookie marks this one's requests.
        tag_ = std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1/", "live_test", (tag_ + "; path=/").c_str()));
        StartedPlayer::SetUp();
        g_room_page = 1;
        g_site_timeout_seconds = HTTP_REQUEST_TIMEOUT_SECONDS;
        ASSERT_TRUE(start());
        StandIn_ClearJournal();
        g_log_text.clear();
        new_requests();
    }

    void TearDown() override {
        wait_for_category_loads();
        StartedPlayer::TearDown();
    }

    gui::ListView& list(gui::ObjectId id) { return main().get<gui::ListView>(id); }
    int function_page() { return main().get<gui::PageControl>(forms::高级选择夹_功能).current(); }

    // Handles window events until nothing is left to do.
    static void settle() {
        for (int round = 0; round < 10; ++round) {
            gui::process_messages();
            Sleep(2);
        }
    }

    static void wait_for_category_loads() {
        const DWORD start = GetTickCount();
        while (category_loads_running() > 0 && GetTickCount() - start < 30000) {
            gui::process_messages();
            Sleep(2);
        }
        settle();
        EXPECT_EQ(category_loads_running(), 0);
    }

    static POINT row_point(gui::ListView& list, int row) {
        list.ensure_visible(row);
        RECT rect = {};
        rect.left = LVIR_BOUNDS;
        SendMessageA(list.hwnd(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
        return {rect.left + 8, (rect.top + rect.bottom) / 2};
    }

    static void post_mouse(gui::ListView& list, UINT message, WPARAM keys, POINT at) {
        PostMessageA(list.hwnd(), message, keys, MAKELPARAM(at.x, at.y));
    }

    static void click_row(gui::ListView& list, int row) {
        const POINT at = row_point(list, row);
        post_mouse(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        post_mouse(list, WM_LBUTTONUP, 0, at);
        settle();
    }

    static void double_click_row(gui::ListView& list, int row) {
        const POINT at = row_point(list, row);
        post_mouse(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        post_mouse(list, WM_LBUTTONUP, 0, at);
        post_mouse(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        post_mouse(list, WM_LBUTTONUP, 0, at);
        settle();
    }

    // A right click on the list (over its selected row, else its first row, or its empty top
    // when it has none), with the pop-up menu answered by the item.
    void choose_from_menu(gui::ListView& list, gui::ObjectId item) {
        const int row = list.current() >= 0 ? list.current() : 0;
        const POINT at = list.count() > 0 ? row_point(list, row) : POINT{8, 30};
        shell.menu_answer = main().menu_item(item)->command();
        post_mouse(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
        post_mouse(list, WM_RBUTTONUP, 0, at);
        settle();
        shell.menu_answer = 0;
    }

    static Lines column(gui::ListView& list, int index) {
        Lines texts;
        for (int row = 0; row < list.count(); ++row) texts.push_back(list.text(row, index));
        return texts;
    }

    static Lines numbers(int count) {
        Lines texts;
        for (int i = 1; i <= count; ++i) texts.push_back(std::to_string(i));
        return texts;
    }

    // The requests of this test the fixture received since the last call, as
    // "LISTENER PATH?QUERY".
    Lines new_requests() {
        const std::string mark = " #" + tag_;
        Lines mine;
        for (const std::string& line : file_lines(std::string(LIVE_FIXTURE_STATE_DIR) + "/requests.log")) {
            if (line.size() > mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0)
                mine.push_back(line.substr(0, line.size() - mark.size()));
        }
        Lines fresh(mine.begin() + static_cast<std::ptrdiff_t>(std::min(requests_seen_, mine.size())), mine.end());
        requests_seen_ = mine.size();
        return fresh;
    }

    // The addresses the engine was asked to open, in order.
    static Lines opened() {
        const int size = StandIn_GetJournal(nullptr, 0);
        std::string journal(static_cast<size_t>(size) + 1, '\0');
        StandIn_GetJournal(journal.data(), size + 1);
        journal.resize(static_cast<size_t>(size));
        const std::string OPEN = "APlayer_OpenA ";
        Lines addresses;
        std::istringstream in(journal);
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, OPEN.size(), OPEN) == 0) addresses.push_back(line.substr(OPEN.size()));
        }
        return addresses;
    }

    // The log's messages that begin with one of the prefixes (engine state lines left out).
    static Lines logged(const Lines& prefixes) {
        constexpr size_t MESSAGE_COLUMN = 27;  // after the time text, its filler and separator
        Lines messages;
        std::istringstream in(g_log_text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() < MESSAGE_COLUMN) continue;
            const std::string message = line.substr(MESSAGE_COLUMN);
            for (const std::string& prefix : prefixes) {
                if (message.compare(0, prefix.size(), prefix) == 0) {
                    messages.push_back(message);
                    break;
                }
            }
        }
        return messages;
    }

private:
    std::string tag_;
    size_t requests_seen_ = 0;
};
