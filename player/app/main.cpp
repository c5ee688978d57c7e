/*
 * Entry point: the whole run is start_program, and its result becomes the process exit code.
 */
#include <windows.h>

#include "player/app/startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return start_program(); }
