/*
 * Sends the update service's four requests and hands each reply body to its reader from
 * update_reply. Each public method builds a path or form body that carries the key and passes it
 * to request. request refuses an unset or non-https base address, or a reply over the size bound,
 * and otherwise returns the body. The reader's error text is then passed through without_secret,
 * so the key is masked wherever the service echoes it. set_key and update_client_init fill the two
 * fields that every request uses.
 */
#include "player/app/update/update_client.h"

#include "platform/gui/gui.h"
#include "player/app/live/site_pages.h"
#include "player/app/log.h"
#include "player/app/settings.h"
#include "player/web/http_com.h"
#include "player/web/text.h"

const char UPDATE_SERVICE_UNSET_TEXT[] = "未设置更新服务地址";
const char UPDATE_SERVICE_NOT_SECURE_TEXT[] = "更新服务地址不是 https 地址";
const char UPDATE_REPLY_TOO_LARGE_TEXT[] = "更新服务的回复超过 4 MB，未读取：";
// 4 << 20 is 4,194,304 bytes, so the build fails if MAX_PAGE_BYTES changes and the "4 MB" text
// does not change with it.
static_assert(MAX_UPDATE_REPLY_BYTES == size_t{4} << 20, "the texts name the bound");

namespace {

constexpr char SECURE_SCHEME[] = "https://";
// The list that check sends when the caller gives none: a JSON array holding one empty object.
constexpr char DEFAULT_LIST[] = "[{}]";

}  // namespace

bool is_secure_address(const TextValue& address) {
    const size_t scheme = sizeof(SECURE_SCHEME) - 1;
    return address.size() > scheme && address.compare(0, scheme, SECURE_SCHEME) == 0 && address[scheme] != '/';
}

void UpdateClient::set_key(const TextValue& key) { application_key = key; }

bool UpdateClient::request(const TextValue& path, bool post, const TextValue& body, ByteArray& reply,
                           TextValue& error) const {
    if (service_base_address.empty()) {
        error = UPDATE_SERVICE_UNSET_TEXT;
        return false;
    }
    // The replies decide which programs are downloaded and run: only an authenticated service.
    if (!is_secure_address(service_base_address)) {
        error = UPDATE_SERVICE_NOT_SECURE_TEXT;
        return false;
    }
    ComRequestOptions options;
    options.method = post ? HTTP_METHOD_POST : HTTP_METHOD_GET;
    // Only a POST carries a body; the GET requests pass an empty one and carry their parameters in
    // the path.
    if (post) options.post_text = body;
    // Read, a reply this long would take hundreds of times its size.
    bool too_large = false;
    // http_request_com raises too_large through this pointer when the body passes the limit; that
    // flag, not the reply's length, decides the outcome below.
    options.body_limit = MAX_UPDATE_REPLY_BYTES;
    options.too_large = &too_large;
    reply = http_request_com(service_base_address + path, options);
    if (!too_large) return true;
    // The address goes to the log without its query, which holds the key.
    const TextValue address = service_base_address + path.substr(0, path.find('?'));
    // For "/log?key=K", find gives 4 and the logged address is the base plus "/log"; "/check"
    // holds no "?", so npos keeps the whole path.
    error = UPDATE_REPLY_TOO_LARGE_TEXT + address;
    // The log belongs to the UI thread; without one (no window yet) nothing else writes it.
    if (!gui::run_on_ui_thread([&error] { append_log(error); })) append_log(error);
    return false;
}

int32_t UpdateClient::check(const Optional<TextValue>& list, const CheckOutputs& outputs) const {
    TextValue own_error;
    // error refers to the caller's text when one is given, or else to a local one, so request and
    // the reader always have a place to write.
    TextValue& error = outputs.error != nullptr ? *outputs.error : own_error;
    ByteArray reply;
    // check is the only request that sends its key in a POST body; the others put it in the query.
    if (!request("/check", true, "key=" + application_key + "&list=" + list.value_or(DEFAULT_LIST), reply, error)) {
        return UPDATE_RESULT_ERROR;
    }
    // The copied outputs point the reader at the same error text that without_secret masks
    // afterwards, even when the caller gave no error output.
    CheckOutputs read = outputs;
    read.error = &error;
    const int32_t result = read_check_reply(reply, read);
    error = without_secret(error, application_key);
    return result;
}

int32_t UpdateClient::get_log(TextValue& log, TextValue& error) const {
    ByteArray reply;
    if (!request("/log?key=" + application_key, false, {}, reply, error)) return UPDATE_RESULT_ERROR;
    const int32_t result = read_log_reply(reply, log, error);
    error = without_secret(error, application_key);
    return result;
}

int32_t UpdateClient::get_version(const TextValue& mark, TextValue& name, TextValue& version,
                                  TextValue& error) const {
    ByteArray reply;
    if (!request("/version?key=" + application_key + "&mark=" + mark, false, {}, reply, error)) {
        return UPDATE_RESULT_ERROR;
    }
    const int32_t result = read_version_reply(reply, name, version, error);
    error = without_secret(error, application_key);
    return result;
}

int32_t UpdateClient::get_source_lists(const TextValue& source_mark, const TextValue& destination_mark,
                                       std::vector<UpdateFileRecord>& source,
                                       std::vector<UpdateFileRecord>& destination, TextValue& error) const {
    ByteArray reply;
    if (!request("/source?key=" + application_key + "&srcmark=" + source_mark + "&dstmark=" + destination_mark,
                 false, {}, reply, error)) {
        return UPDATE_RESULT_ERROR;
    }
    const int32_t result = read_source_reply(reply, source, destination, error);
    error = without_secret(error, application_key);
    return result;
}

void update_client_init(UpdateClient& client) {
    // Each path begins with "/", so the setting is expected without a trailing "/".
    client.service_base_address = service_setting(ServiceSetting::UPDATE_SERVICE_BASE);
}
