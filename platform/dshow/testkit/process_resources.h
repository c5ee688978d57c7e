// What a process holds, for tests that check that objects made and destroyed leave nothing behind.
#pragma once

#include <windows.h>

#include <algorithm>

namespace testkit {

// The bytes in use on every heap of the process.
inline SIZE_T HeapBytesInUse()
{
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    SIZE_T total = 0;
    for (DWORD i = 0; i < count && i < 256; i++) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

// The process's handle count is not reported everywhere; the value of a new handle is. Handles
// take the lowest free slot, so every handle left open pushes new ones further up.
inline ULONG_PTR HandleWatermark()
{
    ULONG_PTR highest = 0;
    HANDLE probes[16];
    for (HANDLE& h : probes) {
        h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        highest = std::max(highest, reinterpret_cast<ULONG_PTR>(h));
    }
    for (HANDLE h : probes)
        CloseHandle(h);
    return highest;
}

} // namespace testkit
