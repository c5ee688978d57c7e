// The controls fixture's real main window with the media lists bound, list files in the
// Configure folder beside the test program (removed before and after each test), and a shell
// that answers confirmations as the test says.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/app/lists/media_lists.h"
#include "player/app/settings.h"
#include "player/app/tests/controls_fixture.h"

class ListsShell : public ControlsShell {
public:
    int answer = IDYES;  // to a Yes/No question
    std::vector<UINT> types;

    int message_box(HWND owner, const gui::Text& text, const gui::Text& caption, UINT type) override {
        types.push_back(type);
        ControlsShell::message_box(owner, text, caption, type);
        return (type & MB_TYPEMASK) == MB_YESNO ? answer : IDOK;
    }
};

inline std::string read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class MediaListsTest : public ControlsTest {
protected:
    struct StoredList {
        ListFileType file;
        gui::ObjectId view;
    };
    static constexpr StoredList STORED_LISTS[] = {
        {LIST_FILE_PLAY_LIST, forms::超级列表框_列表},
        {LIST_FILE_FAVOURITES, forms::超级列表框_收藏},
        {LIST_FILE_HISTORY, forms::超级列表框_记录},
    };

    static void SetUpTestSuite() {
        ControlsTest::SetUpTestSuite();
        gui::register_form(forms::main_window_form(), [](gui::Window& window) {
            bind_engine_timers(window);
            bind_controls(window);
            bind_media_lists(window);
        });
    }

    void SetUp() override {
        CreateDirectoryA(configure_folder().c_str(), nullptr);
        remove_list_files();
        ControlsTest::SetUp();
        gui::set_shell(&lists_shell);
        // As a start with no list files: each may be written.
        load_list_files();
    }

    // A fresh shell, empty lists and no list files, as before a start.
    void start_over() {
        lists_shell = ListsShell();
        gui::set_shell(&lists_shell);
        for (const StoredList& stored : STORED_LISTS) list(stored.view).clear();
        remove_list_files();
    }

    // Loads every list file, as a start does.
    void load_list_files() {
        for (const StoredList& stored : STORED_LISTS) load_list_file(stored.file, list(stored.view));
    }

    void TearDown() override {
        g_list_file_writer = {};
        ControlsTest::TearDown();
        remove_list_files();
    }

    static void remove_list_files() {
        for (ListFileType type : {LIST_FILE_PLAY_LIST, LIST_FILE_FAVOURITES, LIST_FILE_HISTORY})
            DeleteFileA(list_file_path(type).c_str());
    }

    gui::ListView& list(gui::ObjectId id) const { return part<gui::ListView>(id); }

    void fill(gui::ObjectId id, const std::vector<MediaListRow>& rows) const {
        for (const MediaListRow& row : rows) append_list_row(list(id), row.title, row.address);
    }

    // Every row as "number title address".
    Lines shown(gui::ObjectId id) const {
        Lines rows;
        gui::ListView& view = list(id);
        for (int row = 0; row < view.count(); ++row)
            rows.push_back(view.text(row, 0) + " " + view.text(row, 1) + " " + view.text(row, 2));
        return rows;
    }

    static std::string file_of(ListFileType type) { return read_bytes(list_file_path(type)); }
    // The temporary files "lst*.tmp" in the Configure folder, which no save may leave.
    static Lines temporary_files_left() {
        Lines names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((configure_folder() + "\\lst*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            names.push_back(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }
    static bool file_exists_of(ListFileType type) {
        return GetFileAttributesA(list_file_path(type).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // A file in the temporary folder, made with the given bytes.
    static std::string temporary_file(const std::string& name, const std::string& bytes) {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        std::string path = std::string(folder) + name;
        write_bytes(path, bytes);
        return path;
    }

    ListsShell lists_shell;
};
