// Component behaviour the program relies on: program writes and their events, list rows, pages,
// timers keeping their phase, pop-up menus.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/tests/recording_shell.h"
#include "platform/gui/tests/test_forms.h"

namespace gui::testing {
namespace {

class Components : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_runtime());
        register_form(test_form());
        window = load_window(TEST_WINDOW);
        ASSERT_NE(window, nullptr);
        window->set_visible(true);
    }
    void TearDown() override {
        if (window) window->close();
    }
    Window* window = nullptr;
};

TEST_F(Components, ProgramWritesFireEventsOnlyWhereTheBarAsksForThem) {
    auto& slider = window->get<Bar>(SLIDER);
    int bar_changes = 0;
    slider.on_position_changed = [&] { ++bar_changes; };
    struct Case {
        int write;
        int expected_position;
        int expected_changes;
    };
    const Case cases[] = {
        {50, 50, 0},      // same position: no event
        {60, 60, 1},      // a different position: one event
        {5000, 1000, 2},  // kept within the maximum
        {-3, 0, 3},       // and the minimum
        {0, 0, 3},
    };
    for (const Case& c : cases) {
        slider.set_position(c.write);
        EXPECT_EQ(slider.position(), c.expected_position) << c.write;
        EXPECT_EQ(bar_changes, c.expected_changes) << c.write;
    }
    slider.set_position(800);
    ASSERT_EQ(bar_changes, 4);
    // A lower maximum pulls the position in; that is no write of the position, so no event.
    slider.set_maximum(100);
    EXPECT_EQ(slider.position(), 100);
    EXPECT_EQ(bar_changes, 4);
    slider.set_position(100);
    EXPECT_EQ(bar_changes, 4);

    auto& choice = window->get<ComboBox>(CHOICE);
    int selections = 0;
    choice.on_selection_made = [&] { ++selections; };
    choice.set_selected(2);
    pump_for(20);
    EXPECT_EQ(choice.selected(), 2);
    EXPECT_EQ(selections, 0);
}

TEST_F(Components, ListViewRowsAndSelection) {
    // A list whose rows the control keeps, and one that keeps them itself: the same answers.
    for (ObjectId id : {PAGE_LIST, ROW_LIST}) {
        SCOPED_TRACE(id == ROW_LIST ? "owner data" : "control's rows");
        auto& list = window->get<ListView>(id);
        int changes = 0;
        list.on_item_changed = [&] { ++changes; };
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(list.current(), -1);
        for (const char* name : {"甲", "乙", "丙"}) {
            int row = list.insert_row(std::to_string(list.count() + 1));
            list.set_text(row, 1, name);
        }
        EXPECT_EQ(list.count(), 3);
        EXPECT_EQ(list.text(1, 1), "乙");
        EXPECT_EQ(list.text(7, 1), "");  // a missing row reads empty
        EXPECT_EQ(list.find("3"), 2);
        EXPECT_EQ(list.find("9"), -1);
        list.set_text(0, 1, std::string(1000, 'x'));
        EXPECT_EQ(list.text(0, 1).size(), 1000u);

        list.set_current(2);
        EXPECT_EQ(list.current(), 2);
        EXPECT_GE(changes, 1);
        list.set_current(-1);
        EXPECT_EQ(list.current(), -1);
        EXPECT_TRUE(list.delete_row(0));
        EXPECT_EQ(list.text(0, 1), "乙");
        list.set_current(1);
        EXPECT_TRUE(list.delete_row(0));  // the selected row moves up with the rest
        EXPECT_EQ(list.current(), 0);
        EXPECT_FALSE(list.delete_row(5));
        list.clear();
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(list.current(), -1);
        EXPECT_EQ(list.column_width(1), 100);
        list.set_column_width(1, 40);
        EXPECT_EQ(list.column_width(1), 40);
    }
}

// What the user and the program do to a list's selection raises the same selection events, and
// leaves the same current row, whether the control keeps the rows or the list keeps them itself:
// a handler that acts on the event (the room list empties the stream list) acts alike on both.
TEST_F(Components, ListsThatKeepTheirRowsRaiseTheSameSelectionEvents) {
    window->get<PageControl>(PAGES).set_current(1);
    auto row_point = [](ListView& list, int row) {
        RECT rect = {};
        rect.left = LVIR_BOUNDS;
        SendMessageA(list.hwnd(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
        return MAKELPARAM(rect.left + 8, (rect.top + rect.bottom) / 2);
    };
    auto fill = [](ListView& list, int rows) {
        for (int row = 0; row < rows; ++row) list.set_text(list.insert_row(std::to_string(list.count() + 1)), 1, "行");
    };
    struct Step {
        const char* name;
        std::function<void(ListView&)> act;
    };
    const Step steps[] = {
        {"fill", [&](ListView& list) { fill(list, 4); }},
        {"click a row", [&](ListView& list) {
             SendMessageA(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, row_point(list, 1));
             SendMessageA(list.hwnd(), WM_LBUTTONUP, 0, row_point(list, 1));
         }},
        {"click another row", [&](ListView& list) {
             SendMessageA(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, row_point(list, 3));
             SendMessageA(list.hwnd(), WM_LBUTTONUP, 0, row_point(list, 3));
         }},
        {"click the same row", [&](ListView& list) {
             SendMessageA(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, row_point(list, 3));
             SendMessageA(list.hwnd(), WM_LBUTTONUP, 0, row_point(list, 3));
         }},
        {"key up", [](ListView& list) {
             SetFocus(list.hwnd());
             SendMessageA(list.hwnd(), WM_KEYDOWN, VK_UP, 1);
         }},
        {"append rows", [&](ListView& list) { fill(list, 2); }},
        {"select by the program", [](ListView& list) { list.set_current(0); }},
        {"write a cell", [](ListView& list) { list.set_text(0, 1, "改"); }},
        {"clear the selection", [](ListView& list) { list.set_current(-1); }},
        {"select the last", [](ListView& list) { list.set_current(5); }},
        {"delete the selected", [](ListView& list) { list.delete_row(5); }},
        {"delete another", [](ListView& list) { list.delete_row(0); }},
        {"select again", [](ListView& list) { list.set_current(2); }},
        {"clear", [](ListView& list) { list.clear(); }},
        {"refill", [&](ListView& list) { fill(list, 3); }},
    };
    std::map<ObjectId, std::vector<std::string>> seen;
    for (ObjectId id : {PAGE_LIST, ROW_LIST}) {
        auto& list = window->get<ListView>(id);
        int changes = 0;
        list.on_item_changed = [&] { ++changes; };
        for (const Step& step : steps) {
            changes = 0;
            step.act(list);
            pump_for(20);
            seen[id].push_back(std::string(step.name) + ": " + std::to_string(changes) + " events, current " +
                               std::to_string(list.current()) + " of " + std::to_string(list.count()));
        }
    }
    EXPECT_EQ(seen[ROW_LIST], seen[PAGE_LIST]);
}

// The control of a list that keeps its rows learns of appended rows before it handles its next
// message, and shows, scrolls to and searches them as it would its own rows.
TEST_F(Components, AListThatKeepsItsRowsShowsThemAsTheControlWould) {
    auto& list = window->get<ListView>(ROW_LIST);
    constexpr int ROWS = 100000;
    for (int row = 0; row < ROWS; ++row) {
        list.insert_row(std::to_string(row + 1));
        list.set_text(row, 1, "名称" + std::to_string(row + 1));
    }
    EXPECT_EQ(SendMessageA(list.hwnd(), LVM_GETITEMCOUNT, 0, 0), ROWS);
    char buffer[16] = {};
    LVITEMA item = {};
    item.iSubItem = 1;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(list.hwnd(), LVM_GETITEMTEXTA, 41, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(buffer, "名称42");
    item.cchTextMax = 4;  // room for one character and a half: the half is left out
    SendMessageA(list.hwnd(), LVM_GETITEMTEXTA, 41, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(buffer, "名");

    pump_for(50);
    list.ensure_visible(ROWS - 1);
    EXPECT_GT(SendMessageA(list.hwnd(), LVM_GETTOPINDEX, 0, 0), ROWS - 10);
    list.set_text(ROWS - 1, 1, "末行");
    EXPECT_EQ(list.text(ROWS - 1, 1), "末行");

    // Typing picks the next row whose number begins with what was typed.
    list.set_current(0);
    SetFocus(list.hwnd());
    SendMessageA(list.hwnd(), WM_CHAR, '7', 1);
    EXPECT_EQ(list.current(), 6);
    list.clear();
    EXPECT_EQ(SendMessageA(list.hwnd(), LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(Components, PagesShowTheirComponentsOnlyWhenCurrent) {
    auto& pages = window->get<PageControl>(PAGES);
    auto& list = window->get<ListView>(PAGE_LIST);
    EXPECT_EQ(pages.page_count(), 2);
    EXPECT_EQ(pages.current(), 0);
    EXPECT_FALSE(IsWindowVisible(list.hwnd()));
    pages.set_current(1);
    EXPECT_EQ(pages.current(), 1);
    EXPECT_TRUE(IsWindowVisible(list.hwnd()));
    pages.set_current(5);  // no such page: nothing changes
    EXPECT_EQ(pages.current(), 1);
    EXPECT_TRUE(list.visible());
}

TEST_F(Components, ComponentsKeepTheirStoredVisibilityAndRectangles) {
    auto& panel = window->get<PictureBox>(PANEL);
    auto& label = window->get<Label>(PANEL_LABEL);
    panel.set_visible(false);
    EXPECT_TRUE(label.visible());
    EXPECT_FALSE(panel.visible());
    label.set_rect({5, 6, 70, 18});
    Rect r = label.rect();
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 6);
    EXPECT_EQ(r.width, 70);
    EXPECT_EQ(r.height, 18);
    EXPECT_EQ(panel.client_width(), 300);
    label.set_caption("新标签");
    EXPECT_EQ(label.caption(), "新标签");
}

TEST_F(Components, ARunningTimerKeepsItsPhaseWhenStartedAgain) {
    auto& ticker = window->get<Timer>(TICKER);
    DWORD start = GetTickCount();
    DWORD first_tick = 0;
    ticker.on_tick = [&] {
        if (!first_tick) first_tick = GetTickCount() - start;
    };
    ticker.set_period(600);
    pump_for(350);
    ticker.set_period(600);  // would move the first tick to about 950 ms if it restarted
    while (!first_tick && GetTickCount() - start < 2000) pump_for(10);
    ticker.set_period(0);
    EXPECT_GT(first_tick, 0u);
    EXPECT_LT(first_tick, 850u);

    int ticks = 0;
    ticker.on_tick = [&] { ++ticks; };
    pump_for(700);
    EXPECT_EQ(ticks, 0);  // stopped
}

TEST_F(Components, PopupMenusGoThroughTheShellAndFireTheChosenItem) {
    RecordingShell recording;
    ShellScope scope(recording);
    int first = 0;
    int deep = 0;
    window->menu_item(TEST_MENU_FIRST)->on_chosen = [&] { ++first; };
    window->menu_item(TEST_MENU_DEEP)->on_chosen = [&] { ++deep; };
    recording.menu_answer = window->menu_item(TEST_MENU_DEEP)->command();
    window->popup_menu(TEST_MENU);
    recording.menu_answer = 0;  // dismissed
    window->popup_menu(TEST_MENU);
    EXPECT_EQ(recording.menus, (std::vector<ObjectId>{TEST_MENU, TEST_MENU}));
    EXPECT_EQ(deep, 1);
    EXPECT_EQ(first, 0);
}

TEST_F(Components, StyledButtonClicksReachTheHandler) {
    auto& press = window->get<StyledButton>(PRESS);
    int clicks = 0;
    press.on_click = [&] { ++clicks; };
    SendMessageA(press.hwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(press.caption(), "按钮");
}

}  // namespace
}  // namespace gui::testing
