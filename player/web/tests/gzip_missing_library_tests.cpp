// Without gzip.dll the first gzip body ends the program through the fatal run-time error box,
// which names the library and the function.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// The probe's folder, which has no gzip.dll; it is also the probe's current folder, since
// the library search looks there too.
std::string probe_folder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    // Cutting after the last backslash keeps the folder with its trailing backslash, so a program
    // at "...\tests\run.exe" gives "...\tests\..\gzip_missing\".
    folder.erase(folder.find_last_of('\\') + 1);
    return folder + "..\\gzip_missing\\";
}

// The process whose window is sought, and the first visible window of it found, null until then.
struct BoxSearch {
    DWORD process_id;
    HWND box;
};

BOOL CALLBACK find_box(HWND window, LPARAM search_address) {
    auto* search = reinterpret_cast<BoxSearch*>(search_address);
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    // Returning TRUE goes on to the next top-level window; FALSE below stops the enumeration at
    // the first visible window of the probe.
    if (process_id != search->process_id || !IsWindowVisible(window)) return TRUE;
    search->box = window;
    return FALSE;
}

BOOL CALLBACK collect_text(HWND child, LPARAM text_address) {
    char text[512] = {};
    // Each child's text is read into 512 bytes, so a longer text is cut before it is appended.
    GetWindowTextA(child, text, sizeof text);
    *reinterpret_cast<std::string*>(text_address) += text;
    return TRUE;
}

TEST(GzipMissingLibrary, EndsTheProgramWithTheRuntimeErrorBox) {
    const std::string folder = probe_folder();
    // Quoted so that a folder with spaces stays one program path; CreateProcessA may write to the
    // command line, hence command.data().
    std::string command = "\"" + folder + "gzip_missing_probe.exe\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &startup, &process))
        << command;

    BoxSearch search{process.dwProcessId, nullptr};
    // Up to 300 waits of 50 ms, about 15 seconds; a probe that ends first leaves no box to find.
    for (int tries = 0; tries < 300 && search.box == nullptr; ++tries) {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
    }
    ASSERT_NE(search.box, nullptr) << "no box appeared";
    char caption[64] = {};
    GetWindowTextA(search.box, caption, sizeof caption);
    std::string text;
    EnumChildWindows(search.box, collect_text, reinterpret_cast<LPARAM>(&text));
    // Pressing OK lets the probe finish ending.
    PostMessageA(search.box, WM_COMMAND, IDOK, 0);

    EXPECT_EQ(WaitForSingleObject(process.hProcess, 15000), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    // A probe still running after 15 seconds is ended here, and its STILL_ACTIVE code then fails
    // the check below.
    if (exit_code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    EXPECT_EQ(exit_code, static_cast<DWORD>(-1));
    EXPECT_STREQ(caption, "信息：");
    EXPECT_NE(text.find("运行时出错!"), std::string::npos) << text;
    EXPECT_NE(text.find("gzip.dll"), std::string::npos) << text;
    EXPECT_NE(text.find("InitDecompression"), std::string::npos) << text;
}

}  // namespace
