/*
 * Turns the update service's reply bodies into result codes and outputs. read_reply accepts only
 * well-formed UTF-8, converts it to GBK text and parses it; each public reader then branches on
 * the state member. read_check_reply and read_log_reply report an empty body apart from an
 * unreadable one. The version and source readers share read_listing_reply, which reports both as a
 * parse failure. is_well_formed_utf8 guards read_reply, and without_secret is the masking step the
 * client applies to every error text.
 */
#include "player/app/update/update_reply.h"

#include "player/web/charset.h"
#include "player/web/json.h"
#include "player/web/text.h"

const char UPDATE_NO_DATA_TEXT[] = "无数据返回";
const char UPDATE_PARSE_FAILED_TEXT[] = "数据解析失败";
const char UPDATE_UNKNOWN_ERROR_TEXT[] = "未知错误";

namespace {

// These need an exact match after js_unescape; the first uses an ASCII comma, so the same text
// with a full-width comma would be reported as an error.
const char* const NOTHING_TO_UPDATE_MESSAGES[] = {"文件一致,无须更新", "无须更新"};

enum class ReplyState { EMPTY, UNREADABLE, READ };

struct Reply {
    ReplyState state = ReplyState::EMPTY;
    TextValue text;  // code page 936
    JsonDocument document{false};
};

// The reply as code page 936 text and its document. A body that is not well-formed UTF-8 is
// not what the service speaks, so it is unreadable rather than guessed at.
Reply read_reply(const ByteArray& body) {
    Reply reply;
    if (!is_well_formed_utf8(body)) {
        reply.state = ReplyState::UNREADABLE;
        return reply;
    }
    const ByteArray converted = convert_charset(body, "UTF-8", "GBK");
    reply.text.assign(converted.begin(), converted.end());
    // A body that converts to nothing stays EMPTY; an empty body, which counts as well-formed
    // UTF-8, ends here too.
    if (reply.text.empty()) return reply;
    reply.state = reply.document.parse(reply.text) ? ReplyState::READ : ReplyState::UNREADABLE;
    return reply;
}

TextValue state_text(const Reply& reply) { return reply.document.get_text("state", true); }

// A null output pointer skips the write, so callers ask only for the outputs they need.
void put(TextValue* output, const TextValue& value) {
    if (output != nullptr) *output = value;
}

void put(int32_t* output, int32_t value) {
    if (output != nullptr) *output = value;
}

void append_records(const JsonDocument& document, const TextValue& list, bool backslashes,
                    std::vector<UpdateFileRecord>& records) {
    const int32_t count = document.member_count(list);
    for (int32_t i = 0; i < count; ++i) {
        // Members are addressed by path: for the list "list" and i 2, the URL is read from
        // "list[2].url".
        const TextValue item = list + "[" + std::to_string(i) + "].";
        UpdateFileRecord record{document.get_text(item + "pathName"), document.get_text(item + "url"),
                                document.get_text(item + "md5")};
        // Only check records have their separators turned: "/a/b.dll" becomes "\a\b.dll", the form
        // that is_safe_path_name requires.
        if (backslashes) record.path_name = replace_text_pairs(record.path_name, {}, 1, false, "/", "\\");
        records.push_back(record);
    }
}

bool means_nothing_to_update(const TextValue& message) {
    for (const char* text : NOTHING_TO_UPDATE_MESSAGES) {
        if (message == text) return true;
    }
    return false;
}

}  // namespace

int32_t read_check_reply(const ByteArray& body, const CheckOutputs& outputs) {
    const Reply reply = read_reply(body);
    if (reply.state == ReplyState::EMPTY) {
        // With a null error output the reason is dropped, but the result is still -1.
        put(outputs.error, UPDATE_NO_DATA_TEXT);
        return UPDATE_RESULT_ERROR;
    }
    if (reply.state == ReplyState::UNREADABLE) {
        put(outputs.error, UPDATE_PARSE_FAILED_TEXT);
        return UPDATE_RESULT_ERROR;
    }
    const JsonDocument& document = reply.document;
    const TextValue state = state_text(reply);
    if (state == "1") {
        put(outputs.param, document.get_text("param"));
        // flush and tip become 1 only for the text "1"; any other value, or a missing member,
        // gives 0.
        put(outputs.flush, document.get_text("flush") == "1" ? 1 : 0);
        put(outputs.tip, document.get_text("tip") == "1" ? 1 : 0);
        put(outputs.mark, document.get_text("mark"));
        if (outputs.files != nullptr) append_records(document, "list", true, *outputs.files);
        return UPDATE_RESULT_DONE;
    }
    if (state == "0") {
        // Only a check reply's msg is unescaped; it is compared with the nothing-to-update texts
        // after that, and any other message becomes the error.
        const TextValue message = js_unescape(document.get_text("msg"));
        if (means_nothing_to_update(message)) return UPDATE_RESULT_NOTHING;
        put(outputs.error, message);
        return UPDATE_RESULT_ERROR;
    }
    put(outputs.error, UPDATE_UNKNOWN_ERROR_TEXT);
    return UPDATE_RESULT_ERROR;
}

int32_t read_log_reply(const ByteArray& body, TextValue& log, TextValue& error) {
    const Reply reply = read_reply(body);
    if (reply.state != ReplyState::READ) {
        error = reply.state == ReplyState::EMPTY ? UPDATE_NO_DATA_TEXT : UPDATE_PARSE_FAILED_TEXT;
        return UPDATE_RESULT_ERROR;
    }
    // Only state "0" declines; a missing state or any other value counts as success, and msg
    // becomes the log.
    if (state_text(reply) == "0") {
        error = reply.document.get_text("msg");
        return UPDATE_RESULT_NOTHING;
    }
    log = reply.document.get_text("msg");
    return UPDATE_RESULT_DONE;
}

namespace {

// The shape shared by the version and source-lists replies; read fills the outputs of state 1.
template <typename Read>
int32_t read_listing_reply(const ByteArray& body, TextValue& error, Read read) {
    const Reply reply = read_reply(body);
    if (reply.state != ReplyState::READ) {
        error = UPDATE_PARSE_FAILED_TEXT;
        return UPDATE_RESULT_ERROR;
    }
    const TextValue state = state_text(reply);
    if (state == "1") {
        read(reply.document);
        return UPDATE_RESULT_DONE;
    }
    if (state == "0") {
        error = reply.document.get_text("msg");
        return UPDATE_RESULT_NOTHING;
    }
    // For an unknown state the whole converted reply becomes the error, which the client then
    // passes through without_secret.
    error = reply.text;
    return UPDATE_RESULT_ERROR;
}

}  // namespace

int32_t read_version_reply(const ByteArray& body, TextValue& name, TextValue& version, TextValue& error) {
    return read_listing_reply(body, error, [&](const JsonDocument& document) {
        name = document.get_text("msg.name");
        version = document.get_text("msg.version");
    });
}

int32_t read_source_reply(const ByteArray& body, std::vector<UpdateFileRecord>& source,
                          std::vector<UpdateFileRecord>& destination, TextValue& error) {
    return read_listing_reply(body, error, [&](const JsonDocument& document) {
        append_records(document, "srclist", false, source);
        append_records(document, "dstlist", false, destination);
    });
}

bool is_well_formed_utf8(const ByteArray& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t lead = bytes[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        size_t length = 0;
        // low and high bound only the second byte; the later bytes need only the 10xxxxxx form
        // checked below.
        uint32_t low = 0x80;  // the allowed range of the second byte (RFC 3629 table)
        uint32_t high = 0xBF;
        // C0 and C1 would start only overlong forms, and F5 to FF would pass U+10FFFF, so these
        // leads and stray continuation bytes (80 to BF) fall to the final else.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0, a second byte below A0 would be overlong; after ED, one above 9F would
            // encode a surrogate.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0, a second byte below 90 is overlong; after F4, one above 8F passes
            // U+10FFFF.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the body fails here before any byte past the end is
        // read: E4 B8 as the last two bytes gives 2 < 3.
        if (bytes.size() - at < length) return false;
        if (bytes[at + 1] < low || bytes[at + 1] > high) return false;
        for (size_t i = 2; i < length; ++i) {
            if ((bytes[at + i] & 0xC0) != 0x80) return false;
        }
        at += length;
    }
    return true;
}

TextValue without_secret(const TextValue& text, const TextValue& secret) {
    // An empty secret would match at every position, so the text is returned unchanged.
    if (secret.empty()) return text;
    TextValue result;
    size_t from = 0;
    // The search resumes after each match, so overlapping copies are not masked twice: the secret
    // "aa" in "aaa" gives "***a".
    for (size_t at = text.find(secret); at != TextValue::npos; at = text.find(secret, from)) {
        result += text.substr(from, at - from) + "***";
        from = at + secret.size();
    }
    return result + text.substr(from);
}
