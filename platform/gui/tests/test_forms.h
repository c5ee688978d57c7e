// Small forms the layer's tests load.
#pragma once

#include "platform/gui/gui.h"

namespace gui::testing {

// TEST_WINDOW and INNER_WINDOW are the form ids given to load_window. The others identify
// components and menu entries of test_form.
constexpr ObjectId TEST_WINDOW = 0x52990001;
constexpr ObjectId INNER_WINDOW = 0x52990002;
constexpr ObjectId PANEL = 0x16990001;
constexpr ObjectId PANEL_LABEL = 0x16990002;
constexpr ObjectId PAGES = 0x16990003;
constexpr ObjectId PAGE_LIST = 0x16990004;
constexpr ObjectId TICKER = 0x16990005;
constexpr ObjectId SLIDER = 0x16990006;
constexpr ObjectId CHOICE = 0x16990007;
constexpr ObjectId PRESS = 0x16990008;
constexpr ObjectId ROW_LIST = 0x16990009;
constexpr ObjectId TEST_MENU = 0x06990100;
constexpr ObjectId TEST_MENU_FIRST = 0x06990101;
constexpr ObjectId TEST_MENU_SUB = 0x06990102;
constexpr ObjectId TEST_MENU_DEEP = 0x06990103;

// The form is built on the first call and returned by reference, so every register_form call gets
// the same object.
inline const FormDef& test_form() {
    static const FormDef form = [] {
        FormDef f;
        f.id = TEST_WINDOW;
        f.name = "TestWindow";
        f.caption = "测试窗口";
        // The fields are left, top, width and height; Window::create passes the last two as a
        // size.
        f.rect = {40, 30, 640, 480};
        f.border = Border::RESIZABLE;
        // The form stays hidden, so finish_load does not show it.
        f.visible = false;
        f.back_colour = RGB(0, 0, 0);
        // add returns a reference into f.components, which the next push_back may invalidate. For
        // that reason each returned reference is finished with before the next add.
        auto add = [&f](ObjectId id, Kind kind, ObjectId parent, int page, Rect rect) -> ComponentDef& {
            ComponentDef c;
            c.id = id;
            c.kind = kind;
            c.parent = parent;
            c.page = page;
            c.rect = rect;
            f.components.push_back(c);
            return f.components.back();
        };
        // A parent of 0 places the component directly on the window, because Window::create keeps
        // the window handle as its parent.
        add(PANEL, Kind::PICTURE_BOX, 0, -1, {0, 0, 300, 200}).back_colour = RGB(255, 0, 0);
        // The label comes after PANEL because components are created in form order, each parent
        // before its children.
        add(PANEL_LABEL, Kind::LABEL, PANEL, -1, {10, 10, 100, 20}).caption = "标签";
        add(PAGES, Kind::PAGE_CONTROL, 0, -1, {300, 0, 300, 300}).pages = {"第一页", "第二页"};
        // The page number 1 is passed to PAGES' child_parent to pick the page that holds this
        // list.
        ComponentDef& list = add(PAGE_LIST, Kind::LIST_VIEW, PAGES, 1, {0, 0, 280, 200});
        list.columns = {{"ID", 50}, {"名称", 100}};
        ComponentDef& rows = add(ROW_LIST, Kind::LIST_VIEW, 0, -1, {0, 380, 280, 90});
        rows.columns = {{"ID", 50}, {"名称", 100}};
        rows.owner_data = true;
        add(TICKER, Kind::TIMER, 0, -1, {});
        ComponentDef& slider = add(SLIDER, Kind::BAR, 0, -1, {0, 320, 300, 20});
        slider.maximum = 1000;
        slider.position = 50;
        add(CHOICE, Kind::COMBO_BOX, 0, -1, {0, 350, 200, 24}).items = {"一", "二", "三"};
        add(PRESS, Kind::STYLED_BUTTON, 0, -1, {220, 350, 60, 30}).caption = "按钮";
        // The entries give an id, a level and a caption. build_menu nests the level-2 "深层" under
        // "子菜单", turns "-" into a separator and builds TEST_MENU's popup from the level-1 entries
        // after it.
        f.menus = {{TEST_MENU, 0, "测试菜单", true},
                   {TEST_MENU_FIRST, 1, "第一项"},
                   {0, 1, "-"},
                   {TEST_MENU_SUB, 1, "子菜单"},
                   {TEST_MENU_DEEP, 2, "深层"}};
        return f;
    }();
    return form;
}

// A window with no components or menus and a fixed border.
inline const FormDef& inner_form() {
    static const FormDef form = [] {
        FormDef f;
        f.id = INNER_WINDOW;
        f.caption = "inner";
        f.rect = {60, 60, 200, 150};
        f.border = Border::FIXED;
        f.visible = false;
        return f;
    }();
    return form;
}

// Handles window messages for a while (timers, posted messages).
inline void pump_for(DWORD milliseconds) {
    // The unsigned subtraction keeps the elapsed time correct even when GetTickCount wraps.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        // Timers and posted messages are handled only here, between the short sleeps.
        process_messages();
        Sleep(5);
    }
}

}  // namespace gui::testing
