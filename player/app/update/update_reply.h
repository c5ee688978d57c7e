// The update service's replies read into the client's outputs. Portable: no Windows API, so the
// native (sanitizer and fuzzer) build compiles it too.
//
// Every reply is UTF-8 JSON. Its member state decides the outcome: 1 success, 0 declined with a
// message in msg; the state is compared as JSON text, so the string "1" is neither.
#pragma once

#include <cstdint>
#include <vector>

#include "player/web/types.h"

// One file of a reply: its path relative to the program folder (beginning with a separator),
// where it is downloaded from, and its MD5 digest as 32 lower-case hexadecimal digits.
struct UpdateFileRecord {
    TextValue path_name;
    TextValue url;
    TextValue md5;
};

extern const char UPDATE_NO_DATA_TEXT[];       // an empty reply
extern const char UPDATE_PARSE_FAILED_TEXT[];  // a reply that is no UTF-8 JSON document
extern const char UPDATE_UNKNOWN_ERROR_TEXT[]; // a state other than 0 and 1

// Outcomes of the requests.
constexpr int32_t UPDATE_RESULT_DONE = 1;      // files listed, log or version read
constexpr int32_t UPDATE_RESULT_NOTHING = 0;   // nothing to update, or the service declined
constexpr int32_t UPDATE_RESULT_ERROR = -1;

// The outputs of a check, appended to or replaced as the check goes.
struct CheckOutputs {
    std::vector<UpdateFileRecord>* files = nullptr;  // records are appended
    TextValue* param = nullptr;
    int32_t* flush = nullptr;
    int32_t* tip = nullptr;
    TextValue* mark = nullptr;
    TextValue* error = nullptr;
};

// The check reply. State 1 fills the outputs (each pathName with "/" turned into "\") and gives
// 1; state 0 with the message "文件一致,无须更新" or "无须更新" gives 0; any other outcome puts
// its text into error and gives -1. A null output is not written.
int32_t read_check_reply(const ByteArray& body, const CheckOutputs& outputs);

// The log reply: state 0 gives 0 with msg as the error; any other state gives 1 with msg as the
// log. An empty or unreadable reply gives -1.
int32_t read_log_reply(const ByteArray& body, TextValue& log, TextValue& error);

// The version reply: state 1 gives msg.name and msg.version; state 0 gives msg as the error and
// 0; any other state gives the whole reply text as the error and -1.
int32_t read_version_reply(const ByteArray& body, TextValue& name, TextValue& version, TextValue& error);

// The source-lists reply: like the version reply, with the records of srclist and dstlist
// appended (pathNames as sent).
int32_t read_source_reply(const ByteArray& body, std::vector<UpdateFileRecord>& source,
                          std::vector<UpdateFileRecord>& destination, TextValue& error);

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut sequence.
bool is_well_formed_utf8(const ByteArray& bytes);

// The text with every occurrence of the secret replaced by "***", for texts that may echo it.
TextValue without_secret(const TextValue& text, const TextValue& secret);
