// Feeds arbitrary bytes to the reply readers and the path rules and checks what the update
// relies on: every listed path that passes the rules stays one plain relative path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "player/app/update/update_paths.h"
#include "player/app/update/update_reply.h"
#include "player/web/text.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_path(const TextValue& path_name) {
    if (!is_safe_path_name(path_name)) {
        require(join_program_path("C:\\p", path_name).empty());
        return;
    }
    // ":", "." and " " are never the second byte of a character; "\\" may be.
    require(path_name[0] == '\\');
    require(path_name.find(':') == TextValue::npos);
    require(path_name.back() != '.' && path_name.back() != ' ');
    const std::vector<TextValue> characters = code_page_characters(path_name);
    for (size_t i = 1; i < characters.size(); ++i) {
        require(characters[i].size() == 2 || static_cast<unsigned char>(characters[i][0]) < 0x80);
        require(characters[i] != "\\" || characters[i - 1] != "\\");
    }
    require(characters.back() != "\\");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteArray body(data, data + size);
    std::vector<UpdateFileRecord> files;
    TextValue param, mark, error;
    int32_t flush = 0, tip = 0;
    const int32_t result = read_check_reply(body, {&files, &param, &flush, &tip, &mark, &error});
    require(result >= -1 && result <= 1);
    require(flush == 0 || flush == 1);
    for (const UpdateFileRecord& record : files) check_path(record.path_name);
    check_path(TextValue(body.begin(), body.end()));
    TextValue log, name, version;
    read_log_reply(body, log, error);
    read_version_reply(body, name, version, error);
    std::vector<UpdateFileRecord> source, destination;
    read_source_reply(body, source, destination, error);
    return 0;
}
