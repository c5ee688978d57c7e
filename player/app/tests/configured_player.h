// Start-up with the settings and list files beside the test program, which each test writes
// as it needs them and which are removed before and after it; a shell that also answers the
// colour chooser.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/stand_in_engine.h"
#include "player/app/lists/media_lists.h"
#include "player/app/settings.h"
#include "player/app/tests/engine_fixture.h"
#include "player/app/tests/startup_fixture.h"

class SettingsShell : public gui::testing::RecordingShell {
public:
    bool colour_confirmed = true;
    COLORREF colour_answer = 0;
    std::vector<COLORREF> colours_offered;

    bool choose_colour(HWND, COLORREF& colour) override {
        colours_offered.push_back(colour);
        if (colour_confirmed) colour = colour_answer;
        return colour_confirmed;
    }
};

class ConfiguredPlayer : public StartedPlayer {
protected:
    void SetUp() override {
        StartedPlayer::SetUp();
        gui::set_shell(&settings_shell);
        remove_stored_files();
        g_volume = 0;
        g_background_colour = g_text_colour = 0;
        g_render_mode = g_play_speed = g_settings_window_ready = 0;
        g_saved_window_width = g_saved_window_height = 0;  // a size an earlier start kept
    }

    void TearDown() override {
        for (gui::ObjectId id : {forms::SettingsWindow}) {
            if (gui::Window* window = gui::find_window(id)) window->close();
        }
        StartedPlayer::TearDown();
        remove_stored_files();
    }

    static void remove_stored_files() {
        DeleteFileA(settings_file_path().c_str());
        for (ListFileType type : {LIST_FILE_PLAY_LIST, LIST_FILE_FAVOURITES, LIST_FILE_HISTORY})
            DeleteFileA(list_file_path(type).c_str());
        RemoveDirectoryA(configure_folder().c_str());  // only when nothing else is kept there
    }

    static void store(const char* section, const char* key, const std::string& value) {
        CreateDirectoryA(configure_folder().c_str(), nullptr);
        WritePrivateProfileStringA(section, key, value.c_str(), settings_file_path().c_str());
    }

    static std::string stored(const char* section, const char* key) { return read_setting(section, key); }

    // Starts the program and clears what start-up wrote to the journal and the log.
    void start_clean() {
        StandIn_ClearJournal();
        ASSERT_TRUE(start());
    }

    void open_and_play(const std::string& address) {
        g_player->open(address);
        ASSERT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PLAYING; })) << address;
    }

    static bool pump_until(const std::function<bool()>& condition) {
        for (int round = 0; round < 300; ++round) {
            gui::process_messages();
            if (condition()) return true;
            Sleep(10);
        }
        return false;
    }

    template <typename T>
    T& part(gui::ObjectId id) {
        return main().get<T>(id);
    }

    SettingsShell settings_shell;
};
