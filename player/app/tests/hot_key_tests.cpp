// The hot keys under the real global keyboard hook that start-up installs: keys typed into a
// second program that has the focus pause and resume the player and step the volume, and that
// program still receives every key. Also the hook's bookkeeping and its mouse hook.
#include <windows.h>

#include <fstream>
#include <sstream>

#include "player/app/controls.h"
#include "player/app/hot_keys.h"
#include "player/app/tests/configured_player.h"

namespace {

using namespace forms;
using Lines = std::vector<std::string>;

class HotKeyTest : public ConfiguredPlayer {
protected:
    void SetUp() override {
        ConfiguredPlayer::SetUp();
        start_clean();
        ASSERT_NE(g_hook_state->keyboard_hook, nullptr) << "start-up installs the hook";
        StandIn_ClearJournal();
        g_log_text.clear();
    }

    // Runs the key sender with the keys while this program keeps handling its messages (the
    // hook's calls among them); gives the key messages the sender's own window received.
    Lines type_elsewhere(std::initializer_list<int> keys) {
        std::string result = gui::program_directory() + "\\key_sender_result.txt";
        DeleteFileA(result.c_str());
        std::string command = "\"" + gui::program_directory() + "\\key_sender.exe\" \"" + result + "\"";
        for (int key : keys) command += " " + std::to_string(key);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            ADD_FAILURE() << "key_sender.exe did not start";
            return {};
        }
        DWORD start = GetTickCount();
        while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && GetTickCount() - start < 30000) {
            gui::process_messages();
            Sleep(5);
        }
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 9);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(code, 0u) << "1: no focus, 2: keys went missing";
        gui::process_messages();
        Lines received;
        std::ifstream file(result);
        for (std::string line; std::getline(file, line);) received.push_back(line);
        DeleteFileA(result.c_str());
        return received;
    }

    static Lines pressed(int key) { return {"down " + std::to_string(key), "up " + std::to_string(key)}; }

    int volume_bar() { return part<gui::Bar>(多功能条_音量条).position(); }
};

TEST_F(HotKeyTest, SpaceInAnotherProgramPausesAndResumesThePlayerAndStillReachesIt) {
    open_and_play("http://127.0.0.1/live.flv");
    StandIn_ClearJournal();
    EXPECT_EQ(type_elsewhere({VK_SPACE}), pressed(VK_SPACE));
    EXPECT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PAUSED; }));
    EXPECT_EQ(journal_lines("APlayer_Pause"), Lines{"APlayer_Pause"});
    EXPECT_TRUE(journal_lines("APlayer_Play").empty()) << "the key's release does nothing";

    StandIn_ClearJournal();
    EXPECT_EQ(type_elsewhere({VK_SPACE}), pressed(VK_SPACE));
    EXPECT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PLAYING; }));
    EXPECT_EQ(journal_lines("APlayer_Play"), Lines{"APlayer_Play"});
    EXPECT_TRUE(journal_lines("APlayer_Pause").empty());
}

TEST_F(HotKeyTest, ArrowsInAnotherProgramStepTheVolumeBarWithinItsRange) {
    ASSERT_EQ(volume_bar(), 50);
    Lines keys = type_elsewhere({VK_UP, VK_UP, VK_DOWN});
    EXPECT_EQ(keys, (Lines{"down 38", "up 38", "down 38", "up 38", "down 40", "up 40"}));
    EXPECT_EQ(volume_bar(), 55);
    EXPECT_EQ(g_volume, 55);
    EXPECT_EQ(journal_lines("APlayer_SetVolume"),
              (Lines{"APlayer_SetVolume 55", "APlayer_SetVolume 60", "APlayer_SetVolume 55"}));
    EXPECT_EQ(stored("音量", "数值"), "55");

    // At the top of the bar a step up changes nothing and fires nothing.
    part<gui::Bar>(多功能条_音量条).set_position(1000);
    StandIn_ClearJournal();
    g_log_text.clear();
    EXPECT_EQ(type_elsewhere({VK_UP}), pressed(VK_UP));
    EXPECT_EQ(volume_bar(), 1000);
    EXPECT_TRUE(journal_lines("APlayer_SetVolume").empty());
    EXPECT_EQ(g_log_text, "");
}

TEST_F(HotKeyTest, OnlyKeyDownActsAndEveryRepeatActsAgain) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string media = std::string(folder) + "hot_key_seek.mp4";
    CloseHandle(CreateFileA(media.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    open_and_play(media);
    g_play_position = 60000;
    StandIn_ClearJournal();
    struct Case {
        int message;
        int key;
        Lines journal;  // the calls the key makes
    };
    const Case cases[] = {
        {WM_KEYUP, VK_SPACE, {}},
        {WM_KEYUP, VK_LEFT, {}},
        {WM_CHAR, VK_RIGHT, {}},
        {WM_KEYDOWN, 'A', {}},
        {WM_KEYDOWN, VK_LEFT, {"APlayer_SetPosition 30000"}},
        {WM_KEYDOWN, VK_RIGHT, {"APlayer_SetPosition 90000"}},
        {WM_KEYDOWN, VK_RIGHT, {"APlayer_SetPosition 90000"}},  // a held key repeats
    };
    for (const Case& c : cases) {
        StandIn_ClearJournal();
        handle_hot_key(c.message, c.key);
        Lines calls;
        for (const std::string& line : engine_journal())
            if (line != "APlayer_GetPosition" && line != "APlayer_GetState") calls.push_back(line);
        EXPECT_EQ(calls, c.journal) << c.message << " " << c.key;
    }

    // Space acts only on a paused or playing engine.
    g_player->close();
    ASSERT_TRUE(pump_until([] { return g_engine_state == 0; }));
    StandIn_ClearJournal();
    handle_hot_key(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(engine_journal(), Lines{"APlayer_GetState"});
    DeleteFileA(media.c_str());
}

std::vector<std::pair<int, int>> g_mouse_events;

void record_mouse(int32_t kind, int32_t action, int32_t) { g_mouse_events.push_back({kind, action}); }

TEST_F(HotKeyTest, TheHookKeepsItsHandlesAndItsMouseHookTellsWheelSteps) {
    InputHook hook;
    HHOOK keyboard = g_hook_state->keyboard_hook;
    EXPECT_EQ(g_hook_state->keyboard_callback, &hot_key_hook_callback);

    g_mouse_events.clear();
    HHOOK mouse = hook.install_mouse_hook(main().hwnd(), record_mouse);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(g_hook_state->mouse_hook, mouse);
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) input.type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_WHEEL;
    inputs[0].mi.mouseData = WHEEL_DELTA;
    inputs[1].mi.dwFlags = MOUSEEVENTF_WHEEL;
    inputs[1].mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
    inputs[2].mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(3, inputs, sizeof(INPUT));
    pump_until([] { return g_mouse_events.size() >= 3; });
    g_mouse_events.resize(3);  // the display may add moves of its own
    EXPECT_EQ(g_mouse_events, (std::vector<std::pair<int, int>>{{4, 4}, {4, 5}, {0, 0}}));

    // Without a handle the stored hooks go, keyboard first; a given handle goes alone.
    EXPECT_NE(hook.unhook(), FALSE);
    EXPECT_EQ(g_hook_state->keyboard_hook, nullptr);
    EXPECT_EQ(g_hook_state->mouse_hook, nullptr);
    EXPECT_EQ(hook.unhook(), FALSE);
    (void)keyboard;

    HHOOK thread_hook = hook.install_keyboard_hook(main().hwnd(), {}, false);
    EXPECT_NE(thread_hook, nullptr);
    EXPECT_EQ(g_hook_state->keyboard_callback, nullptr);
    EXPECT_NE(hook.unhook(thread_hook), FALSE);
    call_hook_callback(nullptr, 1, 2, 3);  // no callback: nothing to call
}

}  // namespace
