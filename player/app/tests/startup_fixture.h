// Loads MainWindow in the test process the way start-up does, with the stand-in engine beside
// the test program and a recording shell.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/gui/tests/recording_shell.h"
#include "player/app/forms.h"
#include "player/app/globals.h"
#include "player/app/layout.h"
#include "player/app/log.h"
#include "player/app/player_engine.h"
#include "player/app/startup.h"

class StartedPlayer : public ::testing::Test {
protected:
    void SetUp() override { gui::set_shell(&shell); }

    void TearDown() override {
        for (gui::ObjectId id : {forms::UpdateCheckWindow, forms::MainWindow}) {
            if (gui::Window* window = gui::find_window(id)) window->close();
        }
        if (g_player && g_engine_handle) g_player->destroy();
        // A later test starts with no engine, as a new process would.
        g_engine_handle = 0;
        g_player_window = nullptr;
        g_startup_seams = StartupSeams();
        exit_routine();
        gui::set_shell(nullptr);
    }

    // Globals, then MainWindow with its created handler.
    bool start() {
        init_globals();
        return load_main_window();
    }

    gui::Window& main() { return *gui::find_window(forms::MainWindow); }

    gui::testing::RecordingShell shell;
};
