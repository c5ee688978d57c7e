// Another attempt at a connection that failed before any byte of the request was sent. On a busy
// machine the platform's wait for a connection to a listening server can fail at once (under the
// Windows layer on Linux it reports the same error as a refusal), and a careful client tries
// again. Nothing of the request has gone out then, so any method may be repeated, a body
// included. The attempts stay within the caller's bound and start within a second of the first,
// so a port where nobody listens still fails within about two seconds: a refusal costs a few
// milliseconds under that layer, and on Windows, where it costs a second or two itself, the
// window has then passed and no second attempt starts. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "player/web/types.h"

// From the start of the first attempt; later attempts start within it.
constexpr int64_t CONNECT_RETRY_WINDOW_MS = 1000;
constexpr DWORD CONNECT_RETRY_FIRST_PAUSE_MS = 100;

class ConnectRetry {
public:
    // bound_ms: the time the caller allows from now on; negative: no bound of its own.
    explicit ConnectRetry(int64_t bound_ms = -1) : start_(GetTickCount64()), bound_ms_(bound_ms) {}

    // After a failed connection: the pause before the next attempt (each twice the one before),
    // or nothing when that attempt would start outside the window or the caller's bound.
    Optional<DWORD> next_pause() {
        const int64_t next_start = static_cast<int64_t>(GetTickCount64() - start_) + pause_;
        if (next_start > CONNECT_RETRY_WINDOW_MS || (bound_ms_ >= 0 && next_start >= bound_ms_)) return {};
        const DWORD pause = pause_;
        pause_ *= 2;
        return pause;
    }

private:
    ULONGLONG start_;
    int64_t bound_ms_;
    DWORD pause_ = CONNECT_RETRY_FIRST_PAUSE_MS;
};
