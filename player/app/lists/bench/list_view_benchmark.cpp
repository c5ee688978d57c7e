// Prints what a large list costs on the real main window under Wine: a 100,000-row list file
// imported into the shown play list, and duplicate removal over 20,000 rows of it, with the
// search of the joined text row by row beside it on the same rows (on the first 5,000: it
// grows with their square). A benchmark, not a test: it prints figures and checks only that the
// work was done.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/lists/bench/bench_window.h"
#include "player/app/lists/media_lists.h"
#include "player/web/text.h"

namespace {

// Duplicate removal searched the plain way that list_file.h's folding rule describes: each row's
// address searched in the text joined from the rows kept before it.
int plain_duplicate_count(const std::vector<MediaListRow>& rows) {
    TextValue joined;
    int removed = 0;
    for (const MediaListRow& row : rows) {
        if (row.address.empty() ? !joined.empty() : find_text(joined, row.address, 1, true) != -1) {
            ++removed;
            continue;
        }
        joined += "\r\n" + row.title + ",,," + row.address;
    }
    return removed;
}

// Rows as a user's list holds them: Chinese titles and stream addresses, every tenth address
// repeating an earlier one in other letter case.
std::string list_file_bytes(int rows) {
    std::string text;
    for (int row = 0; row < rows; ++row) {
        int channel = row % 10 == 9 ? row / 2 : row;
        const char* host = row % 10 == 9 ? "HTTP://LIVE.EXAMPLE.COM" : "http://live.example.com";
        text += "频道" + std::to_string(row) + "," + host + "/channel/" + std::to_string(channel) +
                "/index.m3u8\r\n";
    }
    return text;
}

std::string write_temporary(const std::string& name, const std::string& bytes) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

}  // namespace

// Arguments (for a quicker look): the rows of the import and of the duplicate removal.
int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int imported_rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int duplicate_rows = argc > 2 ? std::atoi(argv[2]) : 20000;
    QuietShell quiet;
    gui::init_runtime();
    gui::set_shell(&quiet);
    gui::register_form(forms::main_window_form(), bind_media_lists);
    gui::Window* window = gui::load_window(forms::MainWindow);
    if (!window) return 1;
    window->show_centred();
    gui::process_messages();
    gui::ListView& play_list = window->get<gui::ListView>(forms::超级列表框_列表);

    std::string bytes = list_file_bytes(imported_rows);
    std::string path = write_temporary("list_view_benchmark.txt", bytes);
    double start = now_seconds();
    import_list_file(path, 2, play_list);
    double imported = now_seconds() - start;
    gui::process_messages();
    double shown = now_seconds() - start;
    std::printf("import of a %d-row list file (%.1f MB) into the shown play list: %.3f s, %.3f s with the "
                "paint after it (%d rows)\n",
                imported_rows, bytes.size() / 1e6, imported, shown, play_list.count());

    play_list.clear();
    import_list_file(write_temporary("list_view_benchmark.txt", list_file_bytes(duplicate_rows)), 2, play_list);
    const std::vector<MediaListRow> rows = list_rows(play_list);
    start = now_seconds();
    int removed = remove_duplicate_rows(play_list);
    double removal = now_seconds() - start;
    std::printf("duplicate removal over %d rows of the play list: %.3f s (%d removed, %d kept)\n", duplicate_rows,
                removal, removed, play_list.count());

    const int plain_rows = std::min<int>(5000, static_cast<int>(rows.size()));
    const std::vector<MediaListRow> first(rows.begin(), rows.begin() + plain_rows);
    start = now_seconds();
    DuplicateSearch ours = remove_duplicate_addresses(first);
    double ours_seconds = now_seconds() - start;
    start = now_seconds();
    int plain = plain_duplicate_count(first);
    double plain_seconds = now_seconds() - start;
    std::printf("the search alone over the first %d rows: ours %.4f s (%d removed), row by row over the joined "
                "text %.2f s (%d removed)\n",
                plain_rows, ours_seconds, ours.removed, plain_seconds, plain);
    DeleteFileA(path.c_str());
    window->close();
    gui::process_messages();
    return 0;
}
