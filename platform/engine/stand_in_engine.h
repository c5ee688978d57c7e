// Test controls of the stand-in playback engine APlayerCaller.dll.
//
// The stand-in renders nothing: it keeps the state a real engine would report, paints it into
// its window and calls the host back the way the host expects. The exports below are never
// called by the player; tests use them to drive the engine and to read what the player asked.
//
// Behaviour the stand-in documents (every callback is posted to the engine window and runs on
// the thread that created the engine, never inside the call that caused it):
//   open:   any state -> 1 (opening); then buffering 0, 50 and 100 percent; then 1 -> 5
//           (playing from 0 ms). An empty address, or a local file that does not exist,
//           goes 1 -> 0 instead and no buffering is reported.
//   pause:  5 -> 2 (pausing) -> 3 (paused); ignored in any other state.
//   play:   3 -> 5 (resumes where it paused); 4 -> 5 (starts over from 0 ms).
//   close:  any state other than 0 -> 6 (closing) -> 0 (closed).
//   end:    while playing, when the position reaches a known duration: 5 -> 4 (finished).
// Durations: an address holding "://" is live (duration 0, the position still counts up);
// any other address gets the duration set by StandIn_SetMediaDuration (90 minutes until a
// test sets another).
// Mouse messages 0x200-0x205 and WM_MOUSEWHEEL of the engine window go to callback 1; a button
// press on it gives it the focus, so the wheel reaches it.
// Configuration items travel as decimal texts; unknown items read as "" and refuse writes.
// Tracks: items 402 and 505 list the media's audio tracks and subtitle streams (names separated
// by ";", set by tests through StandIn_SetItem, empty until then), 501 tells whether subtitle
// files can be loaded; the current audio track (403) and subtitle stream (506) accept only a
// position within their list. The window shows the current track's name and the subtitle file.
// With the environment variable STAND_IN_JOURNAL naming a file, every journal line is also
// appended to that file, so a test can follow an engine in another process.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {

// Copies the journal into out, zero-terminated, at most capacity bytes, and returns its whole
// length so a caller can size its buffer. One line per engine call: the export name, then its
// arguments separated by single spaces, ended by '\n'. A long run keeps about the last megabyte.
int StandIn_GetJournal(char* out, int capacity);
void StandIn_ClearJournal(void);

// Duration in milliseconds of the local media opened from now on.
void StandIn_SetMediaDuration(int milliseconds);

// Move the engine to a state, reporting the change through callback 2 as a real one would.
// Return 0, or -1 when the handle names no engine.
int StandIn_FireState(intptr_t handle, int new_state);
// Report buffering progress through callback 5.
int StandIn_FireBuffering(intptr_t handle, int percent);
// Write any configuration item, read-only ones included (as the engine itself would).
int StandIn_SetItem(intptr_t handle, int item, const char* value);
// Post a mouse message to the engine window, as if the user had used the mouse on it.
int StandIn_FireMouse(intptr_t handle, UINT message, WPARAM first, LPARAM second);

}  // extern "C"
