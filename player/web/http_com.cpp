#include "player/web/http_com.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gui/gui.h"
#include "player/web/charset.h"
#include "player/web/connect_retry.h"
#include "player/web/system.h"
#include "player/web/text.h"

namespace {

constexpr wchar_t REQUEST_CLASS[] = L"WinHttp.WinHttpRequest.5.1";
constexpr int32_t PROXY_SETTING_NAMED = 2;
constexpr int32_t OPTION_ENABLE_REDIRECTS = 6;
constexpr int32_t PROXY_AUTH_BASIC = 1;
// How much longer than the time-out a caller waits for the worker of its request: the worker's
// last wait of a second and its abort.
constexpr DWORD WORKER_LET_GO_MS = 3000;
// The platform's object here may complete a read of the body after an abort, into memory it frees
// when it is released, so a release right after dropping a body that was coming in can corrupt the
// heap. That read ends with the next data, the connection's end or the object's receive time-out
// (its own 30 s: SetTimeouts has no effect on it), so an object dropped while its body came is kept
// until the longer of that and the request's time-out has passed, and a little more.
constexpr int32_t PLATFORM_RECEIVE_TIMEOUT_MS = 30000;
constexpr DWORD DROPPED_BODY_MARGIN_MS = 5000;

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
std::vector<HeaderField> header_fields(const TextValue& request_headers, const CookieList* cookies,
                                       const ComRequestOptions& options) {
    TextValue lines;
    const TextValue proxy = options.proxy.value_or("");
    const TextValue user = options.proxy_user.value_or("");
    if (!proxy.empty() && !user.empty() && options.proxy_auth_mode.value_or(PROXY_AUTH_BASIC) == PROXY_AUTH_BASIC) {
        const TextValue credentials = user + ":" + options.proxy_password.value_or("");
        lines += "Proxy-Authorization: Basic " + base64_encode(ByteArray(credentials.begin(), credentials.end())) + "\r\n";
    }
    if (cookies != nullptr) lines += "Cookie: " + *cookies + "\r\n";
    return request_header_fields(lines + request_headers);
}

// Everything one exchange hands to the object, taken from the caller's options before it starts,
// and what comes back. A worker that runs it owns it with the caller, so a caller that stopped
// waiting leaves the worker nothing of its own to touch.
struct ComExchange {
    TextValue url;
    HttpMethod method = HTTP_METHOD_GET;
    std::vector<HeaderField> fields;
    int32_t timeout = HTTP_REQUEST_TIMEOUT_SECONDS;
    TextValue proxy;
    bool forbid_redirect = false;
    ByteArray post_bytes;
    TextValue post_text;
    size_t body_limit = SIZE_MAX;

    bool created = false;  // a request object to work on was there
    bool too_large = false;
    bool body_dropped = false;  // aborted after the response headers came
    HttpResponse response;
    // Set by a worker once the outcome above is there to read.
    std::unique_ptr<void, decltype(&CloseHandle)> reported{CreateEventA(nullptr, TRUE, FALSE, nullptr), &CloseHandle};
};

// The body for Send: the bytes when there are any, else the text; nothing for an empty text.
bool body_argument(const ComExchange& exchange, Variant& body) {
    if (!exchange.post_bytes.empty()) {
        if (exchange.post_bytes.size() > ULONG_MAX) return false;
        body = Variant::from_bytes(exchange.post_bytes);
        return true;
    }
    if (!exchange.post_text.empty()) body = Variant::from_text(exchange.post_text);
    return true;
}

// The object's error for a connection that could not be made (nothing of the request was sent).
constexpr HRESULT CANNOT_CONNECT = HRESULT_FROM_WIN32(12029);

enum class WaitOutcome { ANSWERED, FAILED, NOT_CONNECTED, NOT_YET };

// One wait of the object's. A request that failed makes its wait fail with the request's error,
// and only once: a later wait on the same request just runs out, as one on a request still
// going does. A wait that runs out answers NOT_YET.
WaitOutcome wait_for_response(const DispatchRef& request, Optional<int32_t> seconds) {
    Variant finished;
    const HRESULT result =
        seconds ? invoke_member(request, L"WaitForResponse", DISPATCH_METHOD, {Variant::from_int(*seconds)}, &finished)
                : invoke_member(request, L"WaitForResponse", DISPATCH_METHOD, {}, &finished);
    if (result == CANNOT_CONNECT) return WaitOutcome::NOT_CONNECTED;
    if (FAILED(result)) return WaitOutcome::FAILED;
    return finished.to_bool() ? WaitOutcome::ANSWERED : WaitOutcome::NOT_YET;
}

// The whole seconds left until the end (at least one: the object takes no shorter wait).
int32_t seconds_until(ULONGLONG end) {
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG left_ms = end > now ? end - now : 0;
    return static_cast<int32_t>(std::max<ULONGLONG>(1, (left_ms + 999) / 1000));
}

// The wait for a body with a bound, a second at a time (the shortest wait the object keeps to:
// one of no time at all never sees the response complete). Between the waits it looks at the
// response headers, which the object shows while it reads the body, and gives up as soon as
// they announce a body beyond the bound. A failed request ends it at once; the end, when there
// is one, bounds the whole of it.
WaitOutcome wait_for_bounded_response(const DispatchRef& request, Optional<ULONGLONG> end, size_t body_limit,
                                      bool& too_large) {
    for (;;) {
        const WaitOutcome outcome = wait_for_response(request, 1);
        if (outcome != WaitOutcome::NOT_YET) return outcome;
        too_large = announces_length_beyond(get_property(request, L"GetAllResponseHeaders").to_text(), body_limit);
        if (too_large || (end && GetTickCount64() >= *end)) return WaitOutcome::NOT_YET;
    }
}

// Opens the object for an asynchronous send, so that the waits can bound it, and sends the
// request. False when it could not be opened or the body cannot be given; otherwise `sent` is
// the send's result.
bool open_and_send(const DispatchRef& request, const ComExchange& exchange, HRESULT& sent) {
    if (exchange.timeout != KEEP_PLATFORM_TIMEOUTS) {
        const Variant ms = Variant::from_int(request_timeout_milliseconds(exchange.timeout));
        call(request, L"SetTimeouts", {ms, ms, ms, ms});
    }
    if (!exchange.proxy.empty()) {
        call(request, L"SetProxy", {Variant::from_int(PROXY_SETTING_NAMED), Variant::from_text(exchange.proxy)});
    }
    if (!call(request, L"Open",
              {Variant::from_text(method_name(exchange.method)), Variant::from_text(exchange.url),
               Variant::from_bool(true)})) {
        return false;
    }
    if (exchange.forbid_redirect) {
        invoke_member(request, L"Option", DISPATCH_PROPERTYPUT,
                      {Variant::from_int(OPTION_ENABLE_REDIRECTS), Variant::from_bool(false)}, nullptr);
    }
    for (const HeaderField& field : exchange.fields) {
        call(request, L"SetRequestHeader", {Variant::from_text(field.name), Variant::from_text(field.value)});
    }
    Variant body;
    if (!body_argument(exchange, body)) return false;
    sent = body.is_empty() ? invoke_member(request, L"Send", DISPATCH_METHOD, {}, nullptr)
                           : invoke_member(request, L"Send", DISPATCH_METHOD, {body}, nullptr);
    return true;
}

// Opens, sends and waits for the response; false when any step fails or the time runs out, in
// which case the object is stopped and nothing of it is read. A connection that could not be
// made is opened and sent again within the time-out: nothing of the request went out, so even a
// body may be sent again.
bool send_and_wait(const DispatchRef& request, ComExchange& exchange) {
    const bool bounded = exchange.timeout != KEEP_PLATFORM_TIMEOUTS;
    const int32_t bound_ms = bounded ? request_timeout_milliseconds(exchange.timeout) : -1;
    const Optional<ULONGLONG> end =
        bounded ? Optional<ULONGLONG>(GetTickCount64() + static_cast<ULONGLONG>(bound_ms)) : std::nullopt;
    ConnectRetry retry(bound_ms);
    WaitOutcome outcome = WaitOutcome::FAILED;
    for (;;) {
        HRESULT sent = S_OK;
        if (!open_and_send(request, exchange, sent)) return false;
        if (sent == CANNOT_CONNECT) {
            outcome = WaitOutcome::NOT_CONNECTED;
        } else if (FAILED(sent)) {
            outcome = WaitOutcome::FAILED;
        } else if (exchange.body_limit != SIZE_MAX) {
            outcome = wait_for_bounded_response(request, end, exchange.body_limit, exchange.too_large);
        } else {
            outcome = wait_for_response(request, end ? Optional<int32_t>(seconds_until(*end)) : std::nullopt);
        }
        if (outcome != WaitOutcome::NOT_CONNECTED) break;
        const Optional<DWORD> pause = retry.next_pause();
        if (!pause) break;
        Sleep(*pause);
    }
    const bool answered = outcome == WaitOutcome::ANSWERED;
    if (!answered) {
        exchange.body_dropped = !get_property(request, L"GetAllResponseHeaders").to_text().empty();
        call(request, L"Abort", {});
    }
    return answered;
}

// The whole exchange on one object, on the thread whose apartment holds it.
void run_exchange(const DispatchRef& request, ComExchange& exchange) {
    exchange.created = true;
    if (!send_and_wait(request, exchange)) return;
    HttpResponse& response = exchange.response;
    response.body = get_property(request, L"ResponseBody").to_bytes();
    response.response_headers = get_property(request, L"GetAllResponseHeaders").to_text();
    response.status = get_property(request, L"Status").to_int();
    // A reply that announced more than the bound and ended early (before the wait saw its
    // headers) is refused as well: what came of it is not the body it announced.
    exchange.too_large = response.body.size() > exchange.body_limit ||
                         (exchange.body_limit != SIZE_MAX &&
                          announces_length_beyond(response.response_headers, exchange.body_limit));
    if (exchange.too_large) response.body = {};
}

// A worker's exchange on a new object of its own: it reports the outcome as soon as it is there,
// and lets go of the object only once no read of the object's can be under way.
void run_with_own_object(const std::shared_ptr<ComExchange>& exchange) {
    ComScope com;
    const DispatchRef request = create_automation_object(REQUEST_CLASS);
    if (request) run_exchange(request, *exchange);
    // The caller may read the exchange once it is reported.
    const bool hold = exchange->body_dropped;
    const int32_t timeout = exchange->timeout == KEEP_PLATFORM_TIMEOUTS ? 0 : request_timeout_milliseconds(exchange->timeout);
    SetEvent(exchange->reported.get());
    if (hold) Sleep(static_cast<DWORD>(std::max(timeout, PLATFORM_RECEIVE_TIMEOUT_MS)) + DROPPED_BODY_MARGIN_MS);
}

// Runs the exchange on a new object of a worker's own and waits for its outcome, handling window
// events meanwhile on the UI thread. The object's wait handles the waiting thread's window
// messages and starts its time again after each, so on a thread whose window messages keep coming
// (a UI thread with a timer) it would not end before the response does; on the worker, which has
// no window, it keeps its time. The worker's wait ends at the time-out; the caller gives it a
// little longer to let go. False when the caller stopped waiting first, or no worker could start.
bool run_on_worker(const std::shared_ptr<ComExchange>& exchange) {
    if (!exchange->reported) return false;
    try {
        std::thread([exchange] { run_with_own_object(exchange); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    const DWORD bound = exchange->timeout == KEEP_PLATFORM_TIMEOUTS
                            ? INFINITE
                            : static_cast<DWORD>(request_timeout_milliseconds(exchange->timeout)) + WORKER_LET_GO_MS;
    return gui::wait_for_event_handling_events(exchange->reported.get(), bound);
}

}  // namespace

ByteArray http_request_com(const TextValue& url, const ComRequestOptions& options) {
    // The caller's headers and cookies take their forms only once an object was there to send them.
    TextValue request_headers = options.request_headers != nullptr ? *options.request_headers : TextValue();
    Optional<CookieList> request_cookies;
    if (options.request_cookies != nullptr) {
        request_cookies = *options.request_cookies;
        strip_cookie_names(*request_cookies);
    }
    auto exchange = std::make_shared<ComExchange>();
    exchange->url = url;
    exchange->method = normalise_method(options.method.value_or(HTTP_METHOD_GET));
    if (options.add_default_headers.value_or(true)) add_missing_com_default_headers(request_headers, url, exchange->method);
    if (options.normalise_header_names.value_or(true)) request_headers = normalise_header_names(request_headers);
    exchange->fields = header_fields(request_headers, request_cookies ? &*request_cookies : nullptr, options);
    exchange->timeout = options.timeout_seconds.value_or(HTTP_REQUEST_TIMEOUT_SECONDS);
    exchange->proxy = options.proxy.value_or("");
    exchange->forbid_redirect = options.forbid_redirect.value_or(false);
    if (options.post_bytes != nullptr) exchange->post_bytes = *options.post_bytes;
    exchange->post_text = options.post_text.value_or("");
    exchange->body_limit = options.body_limit;

    // A caller's object belongs to the caller's apartment: it is used on the calling thread.
    if (options.request_object != nullptr) {
        ComScope com;
        run_exchange(*options.request_object, *exchange);
    } else if (!run_on_worker(exchange)) {
        exchange = std::make_shared<ComExchange>();  // the worker keeps its own; this call failed
        exchange->created = true;
    }
    if (!exchange->created) return {};
    if (options.request_headers != nullptr) *options.request_headers = std::move(request_headers);
    if (options.request_cookies != nullptr) *options.request_cookies = std::move(*request_cookies);

    HttpResponse& response = exchange->response;
    if (options.too_large != nullptr) *options.too_large = exchange->too_large;
    response.response_cookies = collect_response_cookies(response.response_headers);
    if (options.merge_cookies.value_or(true) && options.request_cookies != nullptr) {
        response.response_cookies = merge_cookies_com(*options.request_cookies, response.response_cookies);
    }
    if (options.response_cookies != nullptr) *options.response_cookies = std::move(response.response_cookies);
    if (options.response_headers != nullptr) *options.response_headers = std::move(response.response_headers);
    if (options.status != nullptr) *options.status = response.status;
    return std::move(response.body);
}
