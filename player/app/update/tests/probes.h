// What a test reads of what the update did: the names in a folder, and what another process was
// started with, read from its own memory (its command line and its current folder, as the process
// itself sees them).
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

// The names in a folder that match the pattern, "." and ".." left out.
inline std::vector<std::string> files_matching(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

struct ProcessParameters {
    std::string command_line;
    std::string current_folder;
};

namespace process_parameters_detail {

// The start of the process parameters block, as the platform lays it out.
struct Layout {
    ULONG maximum_length;
    ULONG length;
    ULONG flags;
    ULONG debug_flags;
    HANDLE console_handle;
    ULONG console_flags;
    HANDLE standard_input;
    HANDLE standard_output;
    HANDLE standard_error;
    UNICODE_STRING current_folder;
    HANDLE current_folder_handle;
    UNICODE_STRING dll_path;
    UNICODE_STRING image_path_name;
    UNICODE_STRING command_line;
};

inline std::string read_text(HANDLE process, const UNICODE_STRING& text) {
    std::wstring units(text.Length / sizeof(wchar_t), L'\0');
    if (units.empty() || !ReadProcessMemory(process, text.Buffer, &units[0], text.Length, nullptr)) return {};
    const int count = static_cast<int>(units.size());
    const int size = WideCharToMultiByte(CP_ACP, 0, units.data(), count, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, 0, units.data(), count, &narrow[0], size, nullptr, nullptr);
    return narrow;
}

}  // namespace process_parameters_detail

// Empty texts when the process cannot be read.
inline ProcessParameters read_process_parameters(DWORD process_id) {
    using namespace process_parameters_detail;
    ProcessParameters parameters;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
    if (!process) return parameters;
    using Query = NTSTATUS(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    PEB peb = {};
    Layout layout = {};
    if (query && query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) == 0 &&
        ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), nullptr) &&
        ReadProcessMemory(process, peb.ProcessParameters, &layout, sizeof(layout), nullptr)) {
        parameters.command_line = read_text(process, layout.command_line);
        parameters.current_folder = read_text(process, layout.current_folder);
    }
    CloseHandle(process);
    return parameters;
}
