// The order of window events: created after every component, then one moved and one resized;
// a window loaded inside a handler is complete before the load returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/tests/test_forms.h"

namespace gui::testing {
namespace {

// Each test clears the list before loading and then compares the whole sequence the handlers
// appended.
std::vector<std::string> g_events;

void bind_recorder(Window& window) {
    // The window counts as complete only if every component in its definition is found and, apart
    // from timers, already has a window handle. Otherwise the event is recorded as
    // "created-early".
    window.on_created = [&window] {
        bool complete = true;
        for (const ComponentDef& def : window.def().components) {
            Component* component = window.find(def.id);
            // Timers have no window handle, so only their presence is checked.
            bool needs_window = def.kind != Kind::TIMER;
            if (!component || (needs_window && !component->hwnd())) complete = false;
        }
        g_events.push_back(complete ? "created" : "created-early");
    };
    window.on_moved = [] { g_events.push_back("moved"); };
    window.on_resized = [] { g_events.push_back("resized"); };
}

TEST(EventOrder, CreatedAfterComponentsThenOneMovedAndOneResized) {
    ASSERT_TRUE(init_runtime());
    g_events.clear();
    register_form(test_form(), bind_recorder);
    Window* window = load_window(TEST_WINDOW);
    ASSERT_NE(window, nullptr);
    // Loading must raise created after every component exists, then exactly one moved and one
    // resized.
    EXPECT_EQ(g_events, (std::vector<std::string>{"created", "moved", "resized"}));
    EXPECT_FALSE(window->visible());  // stored hidden

    g_events.clear();
    // A width change alone raises resized and no moved.
    window->set_width(500);
    EXPECT_EQ(g_events, (std::vector<std::string>{"resized"}));
    window->close();
    // After close, the window can no longer be found by its id.
    EXPECT_EQ(find_window(TEST_WINDOW), nullptr);
}

TEST(EventOrder, WindowLoadedInsideAHandlerIsCompleteBeforeTheLoadReturns) {
    ASSERT_TRUE(init_runtime());
    g_events.clear();
    register_form(inner_form(), [](Window& window) {
        window.on_created = [] { g_events.push_back("inner created"); };
        window.on_moved = [] { g_events.push_back("inner moved"); };
        window.on_resized = [] { g_events.push_back("inner resized"); };
    });
    register_form(test_form(), [](Window& window) {
        window.on_created = [] {
            g_events.push_back("outer created");
            // The inner window's created, moved and resized events all run before this load
            // returns, and the outer window's moved and resized events wait until this handler
            // ends.
            Window* inner = load_window(INNER_WINDOW);
            g_events.push_back(inner ? "inner loaded" : "inner missing");
            inner->close();  // a window closed inside a handler stays valid until it returns
            // closed() already reads true here while the pointer is still usable.
            g_events.push_back(inner->closed() ? "inner closed" : "inner open");
        };
        window.on_moved = [] { g_events.push_back("outer moved"); };
        window.on_resized = [] { g_events.push_back("outer resized"); };
    });
    Window* window = load_window(TEST_WINDOW);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"outer created", "inner created", "inner moved",
                                                  "inner resized", "inner loaded", "inner closed",
                                                  "outer moved", "outer resized"}));
    window->close();
}

TEST(EventOrder, ResizingInsideTheCreatedHandlerRelaysNothingBeforeItReturns) {
    ASSERT_TRUE(init_runtime());
    g_events.clear();
    register_form(test_form(), [](Window& window) {
        window.on_created = [&window] {
            window.set_visible(true);
            // on_moved is not bound here, so the list holds only created and the single resized
            // that follows once the handler returns.
            window.set_width(700);
            g_events.push_back("created");
        };
        window.on_resized = [] { g_events.push_back("resized"); };
    });
    Window* window = load_window(TEST_WINDOW);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"created", "resized"}));
    window->close();
}

TEST(EventOrder, PlacementActsOnlyOnAVisibleWindow) {
    ASSERT_TRUE(init_runtime());
    register_form(test_form());
    Window* window = load_window(TEST_WINDOW);
    ASSERT_NE(window, nullptr);
    int left = window->left();
    int top = window->top();
    // While the window is hidden, centring leaves the position unchanged and maximising does not
    // take effect.
    window->set_placement(Placement::CENTRED);
    EXPECT_EQ(window->left(), left);
    EXPECT_EQ(window->top(), top);
    window->set_placement(Placement::MAXIMISED);
    EXPECT_EQ(window->placement(), Placement::NORMAL);

    window->set_visible(true);
    window->set_placement(Placement::MAXIMISED);
    EXPECT_EQ(window->placement(), Placement::MAXIMISED);
    window->set_placement(Placement::CENTRED);  // restores first
    EXPECT_EQ(window->placement(), Placement::NORMAL);
    // For example, a screen 1920 pixels wide with a window 500 wide gives a left of 710.
    EXPECT_EQ(window->left(), (GetSystemMetrics(SM_CXSCREEN) - window->width()) / 2);
    EXPECT_EQ(window->top(), (GetSystemMetrics(SM_CYSCREEN) - window->height()) / 2);
    window->close();
}

TEST(EventOrder, AModalWindowDisablesTheOthersUntilItCloses) {
    ASSERT_TRUE(init_runtime());
    register_form(test_form());
    Window* outer = load_window(TEST_WINDOW);
    ASSERT_NE(outer, nullptr);
    outer->set_visible(true);
    bool outer_enabled_meanwhile = true;
    register_form(inner_form(), [&](Window& window) {
        // The load returns only when the window closes: close it from its own message queue.
        window.on_created = [&window] { PostMessageA(window.hwnd(), WM_CLOSE, 0, 0); };
        // This samples the outer window's state while the inner window still exists, which is
        // during the modal run.
        window.on_destroying = [&] { outer_enabled_meanwhile = IsWindowEnabled(outer->hwnd()) != FALSE; };
    });
    // The final true makes the load modal. It returns null because the window has already closed
    // by then.
    EXPECT_EQ(load_window(INNER_WINDOW, outer, true), nullptr);  // closed by the time it returns
    EXPECT_FALSE(outer_enabled_meanwhile);
    // The outer window is enabled again once the modal window has gone.
    EXPECT_TRUE(IsWindowEnabled(outer->hwnd()));
    outer->close();
}

}  // namespace
}  // namespace gui::testing
