// The fatal run-time error box; see runtime_error.h.
#include "runtime_error.h"

#include <windows.h>

#include <string>

namespace {

const TextValue LINE_BREAK = "\r\n";
const TextValue BOX_CAPTION = "信息：";

}  // namespace

// With code 5 and an empty message the text is the header line, a blank line and the code line. A
// zero code or an empty message leaves its section out.
TextValue runtime_error_text(int32_t code, const TextValue& message) {
    TextValue text = "运行时出错!" + LINE_BREAK;
    if (code != 0) text += LINE_BREAK + "错误代码：" + std::to_string(code) + LINE_BREAK;
    if (!message.empty()) text += LINE_BREAK + "错误信息：" + message + LINE_BREAK;
    return text;
}

void fatal_runtime_error(int32_t code, const TextValue& message) {
    MessageBoxA(nullptr, runtime_error_text(code, message).c_str(), BOX_CAPTION.c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
    // Ends the process right after the box closes, with exit code -1 taken as unsigned.
    ExitProcess(static_cast<UINT>(-1));
}
