// Fatal faults of the run time (an outside function that cannot be bound, and the like): the
// error box, then the end of the program with exit code -1. A small stand-in that the GUI
// runtime layer may replace with its own box; callers only rely on the two routines below.
#pragma once

#include <cstdint>

#include "types.h"

// The box text: "运行时出错!" and a line break, then, for a code other than 0, a line break,
// "错误代码：", the code and a line break, then, for a message, a line break, "错误信息：", the
// message and a line break.
TextValue runtime_error_text(int32_t code, const TextValue& message);

// Shows the box and ends the process with exit code -1.
[[noreturn]] void fatal_runtime_error(int32_t code, const TextValue& message);
