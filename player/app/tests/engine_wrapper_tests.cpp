// The wrapper against the stand-in engine: what it asks the engine (read from the engine's
// journal), how it reads configuration values, where the engine window sits, and the fatal
// error when the library or an export cannot be bound.
#include "engine_fixture.h"

namespace {

using EngineWrapperTest = EngineWindowTest;

// The fixture's engine is destroyed so this test's create is the only one in the journal. The
// journal line lists x, y, width and height, then the omitted values as zeros. The second create
// passes 7 and 8 after empty callbacks, so it logs "1 2 3 4 7 8 0" with the last slot still 0.
TEST_F(EngineWrapperTest, CreationPassesTheAreaAndZerosForOmittedValues) {
    auto& picture = window->get<gui::PictureBox>(forms::图片框_播放界面);
    g_player->destroy();
    StandIn_ClearJournal();
    EngineHandle handle = g_player->create(picture.hwnd(), 0, 0, 320, 200, engine_callbacks());
    // The handle create returns must be the one the fixture tracks in g_engine_handle, and it must
    // not be 0.
    EXPECT_EQ(handle, g_engine_handle);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(engine_journal(),
              std::vector<std::string>{"APlayer_Create 0 0 320 200 0 0 0"});
    g_player->destroy();
    g_player->create(picture.hwnd(), 1, 2, 3, 4, {}, 7, 8);
    // journal_lines keeps only the lines for the named call, so back() is this create even if
    // other lines follow the first one.
    EXPECT_EQ(journal_lines("APlayer_Create").back(), "APlayer_Create 1 2 3 4 7 8 0");
}

// "#32770" is the system dialog class, so the engine window is a dialog. It is parented to the
// picture box, and window_handle reports that same window.
TEST_F(EngineWrapperTest, EngineWindowIsADialogChildFillingThePicture) {
    auto& picture = window->get<gui::PictureBox>(forms::图片框_播放界面);
    char class_name[64] = {};
    GetClassNameA(g_player_window, class_name, sizeof class_name);
    EXPECT_STREQ(class_name, "#32770");
    EXPECT_EQ(GetParent(g_player_window), picture.hwnd());
    EXPECT_EQ(g_player->window_handle(), g_player_window);

    // Only client widths and heights are compared, so frames and positions don't affect the
    // equality.
    auto client_of = [](HWND hwnd) {
        RECT r{};
        GetClientRect(hwnd, &r);
        return std::make_pair(r.right - r.left, r.bottom - r.top);
    };
    EXPECT_EQ(client_of(g_player_window), client_of(picture.hwnd()));

    // After the picture grows to 640 x 360, set_window_rect with the picture's client size must
    // bring the engine window to the same client size.
    picture.set_rect({0, 0, 640, 360});
    g_player->set_window_rect(0, 0, picture.client_width(), picture.client_height());
    EXPECT_EQ(client_of(g_player_window), client_of(picture.hwnd()));
    RECT placed{};
    GetWindowRect(g_player_window, &placed);
    // Two points convert the RECT's corners from screen to picture-client coordinates, so a left
    // and top of 0 mean the window sits at the picture's client origin.
    MapWindowPoints(nullptr, picture.hwnd(), reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
}

// Each case clears the journal, makes one wrapper call and expects exactly one line. Volume is
// held to 0..1000 (-5 gives 0, 1200 gives 1000) and render mode to 1..5 (0 gives 1, 9 gives 5).
// Every other value, non-ASCII text included, reaches the engine unchanged.
TEST_F(EngineWrapperTest, ArgumentsReachTheEngineClampedWhereTheWrapperBoundsThem) {
    struct Case {
        std::function<void()> call;
        std::string line;
    };
    const Case cases[] = {
        {[] { g_player->set_volume(-5); }, "APlayer_SetVolume 0"},
        {[] { g_player->set_volume(1200); }, "APlayer_SetVolume 1000"},
        {[] { g_player->set_volume(640); }, "APlayer_SetVolume 640"},
        {[] { g_player->set_render_mode(0); }, "APlayer_SetConfigA 201 1"},
        {[] { g_player->set_render_mode(9); }, "APlayer_SetConfigA 201 5"},
        {[] { g_player->set_render_mode(3); }, "APlayer_SetConfigA 201 3"},
        {[] { g_player->set_position(65000); }, "APlayer_SetPosition 65000"},
        {[] { g_player->set_play_speed(150); }, "APlayer_SetConfigA 104 150"},
        {[] { g_player->set_logo("C:\\标志.png"); }, "APlayer_SetConfigA 37 C:\\标志.png"},
        {[] { g_player->set_subtitle_file("无"); }, "APlayer_SetConfigA 503 无"},
        {[] { g_player->set_audio_track(2); }, "APlayer_SetConfigA 403 2"},
        {[] { g_player->set_sound_effect(1); }, "APlayer_SetConfigA 407 1"},
        {[] { g_player->open("http://127.0.0.1/直播"); }, "APlayer_OpenA http://127.0.0.1/直播"},
    };
    for (const Case& c : cases) {
        StandIn_ClearJournal();
        c.call();
        EXPECT_EQ(engine_journal(), std::vector<std::string>{c.line});
    }
}

// Item 1102 is read as a number and item 504 as a flag. The number takes leading spaces and a
// sign, stops at the first non-digit, and saturates at the int limits, so "99999999999" gives
// 2147483647. The flag is true only for the text "1": "01" reads 1 as a number but false as a
// flag, and "2" is false too.
TEST_F(EngineWrapperTest, ConfigurationValuesReadAsNumbersAndFlags) {
    struct Case {
        const char* text;
        int number;
        bool flag;
    };
    const Case cases[] = {
        {"", 0, false},       {"1", 1, true},          {"01", 1, false},
        {"abc", 0, false},    {"12abc", 12, false},    {" -7", -7, false},
        {"+3", 3, false},     {"2", 2, false},         {"99999999999", 2147483647, false},
        {"-99999999999", -2147483647 - 1, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(StandIn_SetItem(g_engine_handle, 1102, c.text), 0);
        EXPECT_EQ(g_player->config_number_1102(), c.number) << c.text;
        ASSERT_EQ(StandIn_SetItem(g_engine_handle, 504, c.text), 0);
        EXPECT_EQ(g_player->config_flag_504(), c.flag) << c.text;
    }
}

TEST_F(EngineWrapperTest, ItemsTheEngineDoesNotProvideReadEmpty) {
    EXPECT_EQ(g_player->config_text_1(), "");
    EXPECT_EQ(g_player->media_path(), "");
    EXPECT_EQ(g_player->version(), "1.0.0.1");
    TextValue media = local_media();
    open_and_wait(media, ENGINE_STATE_PLAYING);
    EXPECT_EQ(g_player->media_path(), media);
}

// Each setter writes 1 or 0 into its flag item, and the getter reads the same item back, so
// setting 0 turns picture_enhance false again.
TEST_F(EngineWrapperTest, FlagSettersWriteTheFlagItems) {
    g_player->set_picture_enhance(1);
    g_player->set_picture_compare(1);
    g_player->set_sound_effect(1);
    EXPECT_TRUE(g_player->picture_enhance());
    EXPECT_TRUE(g_player->picture_compare());
    EXPECT_TRUE(g_player->sound_effect());
    g_player->set_picture_enhance(0);
    EXPECT_FALSE(g_player->picture_enhance());
    EXPECT_TRUE(g_player->picture_options_available());
}

// The library to bind, the first wrapper call that makes the binding happen, and the export the
// resulting error must name.
struct BindingCase {
    const char* library;
    std::function<void()> first_call;
    const char* export_name;
};

// use_engine_library only switches the library, and the failure shows at the first call. A missing
// file and kernel32.dll, which loads but lacks the exports, both end the program with -1. Each
// failure shows exactly one box naming the library and the export.
TEST_F(EngineWrapperTest, UnboundLibraryOrExportIsFatalAtItsFirstCall) {
    const BindingCase cases[] = {
        {"no_such_engine.dll", [] { g_player->create(nullptr, 0, 0, 1, 1); }, "APlayer_Create"},
        {"kernel32.dll", [] { g_player->create(nullptr, 0, 0, 1, 1); }, "APlayer_Create"},
        {"kernel32.dll", [] { g_player->set_hint_text("x"); }, "APlayer_SetConfigA"},
        {"kernel32.dll", [] { g_player->version(); }, "APlayer_GetVersion"},
    };
    // The handle and the engine library are restored after the loop so later steps use the real
    // engine again.
    EngineHandle kept = g_engine_handle;
    for (const BindingCase& c : cases) {
        use_engine_library(c.library);
        // Clearing the boxes first lets the count of one cover only this case.
        shell.boxes.clear();
        // Starting at 0 makes a call that does not end the program fail the -1 check.
        int exit_code = 0;
        try {
            c.first_call();
        } catch (const ProgramEnded& ended) {
            exit_code = ended.exit_code;
        }
        EXPECT_EQ(exit_code, -1) << c.library << " " << c.export_name;
        ASSERT_EQ(shell.boxes.size(), 1u);
        EXPECT_EQ(shell.boxes[0].text,
                  gui::runtime_error_text(gui::ERROR_BINDING,
                                          std::string("无法找到指定DLL库文件“") + c.library +
                                              "”中的输出命令“" + c.export_name + "”"));
    }
    use_engine_library(ENGINE_LIBRARY);
    g_engine_handle = kept;
}

// Each operation produces exactly one journal line, in call order; hide_hint shows up as a read of
// config item 602 rather than an export of its own.
TEST_F(EngineWrapperTest, OperationsCallTheirExports) {
    g_player->volume();
    g_player->duration();
    g_player->position();
    g_player->state();
    g_player->play();
    g_player->pause();
    g_player->close();
    g_player->hide_hint();
    const char* const expected[] = {
        "APlayer_GetVolume", "APlayer_GetDuration", "APlayer_GetPosition", "APlayer_GetState",
        "APlayer_Play",      "APlayer_Pause",       "APlayer_Close",       "APlayer_GetConfigA 602",
    };
    std::vector<std::string> lines = engine_journal();
    // The size is checked first so the index loop cannot run past the expected array.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
}

}  // namespace
