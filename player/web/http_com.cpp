#include "player/web/http_com.h"

#include <climits>
#include <cstdint>
#include <utility>

#include "player/web/charset.h"
#include "player/web/system.h"
#include "player/web/text.h"

namespace {

constexpr wchar_t REQUEST_CLASS[] = L"WinHttp.WinHttpRequest.5.1";
constexpr int32_t PROXY_SETTING_NAMED = 2;
constexpr int32_t OPTION_ENABLE_REDIRECTS = 6;
constexpr int32_t PROXY_AUTH_BASIC = 1;

// COM for the length of one call, undone on every way out.
class ComScope {
public:
    ComScope() : initialised_(com_initialise()) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (initialised_) com_uninitialise();
    }

private:
    bool initialised_;
};

bool call(const DispatchRef& request, const wchar_t* member, std::initializer_list<Variant> args,
          Variant* result = nullptr) {
    return SUCCEEDED(invoke_member(request, member, DISPATCH_METHOD, args, result));
}

// The caller's cookies without any "Cookie:" (ASCII case ignored); the caller's variable takes
// this form.
void strip_cookie_names(CookieList& cookies) {
    if (cookies.empty() || find_text(cookies, "Cookie:", 1, true) < 1) return;
    cookies = replace_text_pairs(cookies, {}, 1, false, "Cookie:", "");
}

// The fields to hand to the object: proxy credentials, the caller's cookies (sent even when
// empty), then the header lines.
std::vector<HeaderField> header_fields(const TextValue& request_headers, const ComRequestOptions& options) {
    TextValue lines;
    const TextValue proxy = options.proxy.value_or("");
    const TextValue user = options.proxy_user.value_or("");
    if (!proxy.empty() && !user.empty() && options.proxy_auth_mode.value_or(PROXY_AUTH_BASIC) == PROXY_AUTH_BASIC) {
        const TextValue credentials = user + ":" + options.proxy_password.value_or("");
        lines += "Proxy-Authorization: Basic " + base64_encode(ByteArray(credentials.begin(), credentials.end())) + "\r\n";
    }
    if (options.request_cookies != nullptr) {
        strip_cookie_names(*options.request_cookies);
        lines += "Cookie: " + *options.request_cookies + "\r\n";
    }
    return request_header_fields(lines + request_headers);
}

// The body for Send: the bytes when there are any, else the text; nothing for an empty text.
bool body_argument(const ComRequestOptions& options, Variant& body) {
    if (options.post_bytes != nullptr && !options.post_bytes->empty()) {
        if (options.post_bytes->size() > ULONG_MAX) return false;
        body = Variant::from_bytes(*options.post_bytes);
        return true;
    }
    const TextValue text = options.post_text.value_or("");
    if (!text.empty()) body = Variant::from_text(text);
    return true;
}

bool wait_for_response(const DispatchRef& request, Optional<int32_t> seconds) {
    Variant finished;
    const bool waited = seconds ? call(request, L"WaitForResponse", {Variant::from_int(*seconds)}, &finished)
                                : call(request, L"WaitForResponse", {}, &finished);
    return waited && finished.to_bool();
}

// The wait for a body with a bound, a second at a time (the shortest wait the object keeps to:
// one of no time at all never sees the response complete). Between the waits it looks at the
// response headers, which the object shows while it reads the body, and gives up as soon as
// they announce a body beyond the bound. The time-out bounds the whole of it.
bool wait_for_bounded_response(const DispatchRef& request, int32_t timeout, size_t body_limit, bool& too_large) {
    const bool bounded = timeout != KEEP_PLATFORM_TIMEOUTS;
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(request_timeout_milliseconds(timeout));
    for (;;) {
        if (wait_for_response(request, 1)) return true;
        too_large = announces_length_beyond(get_property(request, L"GetAllResponseHeaders").to_text(), body_limit);
        if (too_large || (bounded && GetTickCount64() >= end)) return false;
    }
}

// Opens, sends and waits for the response; false when any step fails or the time runs out, in
// which case the object is stopped and nothing of it is read.
bool exchange(const DispatchRef& request, const TextValue& url, HttpMethod method,
              const TextValue& request_headers, const ComRequestOptions& options, bool& too_large) {
    const int32_t timeout = options.timeout_seconds.value_or(HTTP_REQUEST_TIMEOUT_SECONDS);
    const bool bounded = timeout != KEEP_PLATFORM_TIMEOUTS;
    if (bounded) {
        const Variant ms = Variant::from_int(request_timeout_milliseconds(timeout));
        call(request, L"SetTimeouts", {ms, ms, ms, ms});
    }
    const TextValue proxy = options.proxy.value_or("");
    if (!proxy.empty()) call(request, L"SetProxy", {Variant::from_int(PROXY_SETTING_NAMED), Variant::from_text(proxy)});

    // Opened for an asynchronous send so that the wait below can bound it.
    if (!call(request, L"Open",
              {Variant::from_text(method_name(method)), Variant::from_text(url), Variant::from_bool(true)})) {
        return false;
    }
    if (options.forbid_redirect.value_or(false)) {
        invoke_member(request, L"Option", DISPATCH_PROPERTYPUT,
                      {Variant::from_int(OPTION_ENABLE_REDIRECTS), Variant::from_bool(false)}, nullptr);
    }
    for (const HeaderField& field : header_fields(request_headers, options)) {
        call(request, L"SetRequestHeader", {Variant::from_text(field.name), Variant::from_text(field.value)});
    }
    Variant body;
    if (!body_argument(options, body)) return false;
    const bool sent = body.is_empty() ? call(request, L"Send", {}) : call(request, L"Send", {body});
    bool answered = sent;
    if (answered && options.body_limit != SIZE_MAX) {
        answered = wait_for_bounded_response(request, timeout, options.body_limit, too_large);
    } else if (answered) {
        answered = bounded ? wait_for_response(request, request_timeout_seconds(timeout)) : wait_for_response(request, {});
    }
    if (!answered) call(request, L"Abort", {});
    return answered;
}

}  // namespace

ByteArray http_request_com(const TextValue& url, const ComRequestOptions& options) {
    ComScope com;
    const HttpMethod method = normalise_method(options.method.value_or(HTTP_METHOD_GET));
    const DispatchRef request =
        options.request_object != nullptr ? *options.request_object : create_automation_object(REQUEST_CLASS);
    if (!request) return {};

    TextValue own_headers;
    TextValue& request_headers = options.request_headers != nullptr ? *options.request_headers : own_headers;
    if (options.add_default_headers.value_or(true)) add_missing_com_default_headers(request_headers, url, method);
    if (options.normalise_header_names.value_or(true)) request_headers = normalise_header_names(request_headers);

    HttpResponse response;
    bool too_large = false;
    if (exchange(request, url, method, request_headers, options, too_large)) {
        response.body = get_property(request, L"ResponseBody").to_bytes();
        response.response_headers = get_property(request, L"GetAllResponseHeaders").to_text();
        response.status = get_property(request, L"Status").to_int();
        too_large = response.body.size() > options.body_limit;
        if (too_large) response.body = {};
    }
    if (options.too_large != nullptr) *options.too_large = too_large;

    response.response_cookies = collect_response_cookies(response.response_headers);
    if (options.merge_cookies.value_or(true) && options.request_cookies != nullptr) {
        response.response_cookies = merge_cookies_com(*options.request_cookies, response.response_cookies);
    }
    if (options.response_cookies != nullptr) *options.response_cookies = std::move(response.response_cookies);
    if (options.response_headers != nullptr) *options.response_headers = std::move(response.response_headers);
    if (options.status != nullptr) *options.status = response.status;
    return response.body;
}
