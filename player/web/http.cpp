#include "player/web/http.h"

#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/gui/gui.h"
#include "player/web/connect_retry.h"

namespace {

constexpr DWORD BODY_CHUNK_SIZE = 1024;
constexpr DWORD FIRST_HEADER_BUFFER_SIZE = 5000;
// Each retry uses the size the platform asked for; the bound only stops a misbehaving one.
constexpr int HEADER_READ_ATTEMPTS = 4;

// Owns one WinInet handle; handles close in the reverse order of their creation.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() { close(); }

    explicit operator bool() const { return handle_ != nullptr; }
    HINTERNET get() const { return handle_; }
    void close() {
        if (handle_ != nullptr) InternetCloseHandle(std::exchange(handle_, nullptr));
    }
    // Lets go of a handle that was closed elsewhere.
    void forget() { handle_ = nullptr; }

private:
    HINTERNET handle_;
};

// The end of a bounded request's time; a request left to the platform's time-outs has none.
class Deadline {
public:
    explicit Deadline(int32_t timeout_seconds)
        : bounded_(timeout_seconds != KEEP_PLATFORM_TIMEOUTS),
          end_(GetTickCount64() + static_cast<ULONGLONG>(request_timeout_milliseconds(timeout_seconds))) {}
    bool passed() const { return bounded_ && GetTickCount64() >= end_; }
    // Negative when unbounded.
    int64_t remaining_ms() const {
        if (!bounded_) return -1;
        const ULONGLONG now = GetTickCount64();
        return now >= end_ ? 0 : static_cast<int64_t>(end_ - now);
    }

private:
    bool bounded_;
    ULONGLONG end_;
};

// Each wait of the request (connecting, sending, every read of the answer) ends after the time.
// They are set on the request itself: the platform may not pass those of the internet handle on.
void set_timeouts(HINTERNET request, int32_t timeout_seconds) {
    if (timeout_seconds == KEEP_PLATFORM_TIMEOUTS) return;
    DWORD milliseconds = static_cast<DWORD>(request_timeout_milliseconds(timeout_seconds));
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        InternetSetOptionA(request, option, &milliseconds, sizeof milliseconds);
    }
}

bool is_secure_url(const TextValue& url) {
    return url.size() >= 8 && _strnicmp(url.c_str(), "https://", 8) == 0;
}

HINTERNET open_internet(const TextValue& agent, const TextValue& proxy, bool secure) {
    if (proxy.empty()) {
        return InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    }
    const TextValue proxy_list = secure ? proxy : "http=" + proxy;
    return InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxy_list.c_str(), "", 0);
}

DWORD request_flags(bool cookies_given, bool forbid_redirect, bool secure) {
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE;
    if (cookies_given) flags |= INTERNET_FLAG_NO_COOKIES;
    if (forbid_redirect) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    flags |= secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    return flags;
}

// True when the server announces a body longer than the limit, however many digits it writes:
// the platform's numeric form of the header holds 32 bits only.
bool announced_beyond_limit(HINTERNET request) {
    TextValue text(32, '\0');
    DWORD size = static_cast<DWORD>(text.size());
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text.data(), &size, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= text.size()) return false;
        text.assign(size, '\0');
        if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text.data(), &size, nullptr)) return false;
    }
    text.resize(strnlen(text.c_str(), text.size()));
    uint64_t length = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return false;  // no length: the read decides
        length = length * 10 + static_cast<uint64_t>(digit - '0');
        if (length > HTTP_BODY_LIMIT) return true;
    }
    return false;
}

// Nothing, and out_of_time set, when the time runs out before the whole body is in.
ByteArray read_body(HINTERNET request, const Deadline& deadline, bool& out_of_time) {
    // A body announced beyond the limit is not read at all.
    if (announced_beyond_limit(request)) return {};
    ByteArray body;
    uint8_t chunk[BODY_CHUNK_SIZE];
    DWORD read = 0;
    for (;;) {
        if (deadline.passed()) {
            out_of_time = true;
            return {};
        }
        // A failed read keeps what came before it, unless it failed by running out of time.
        if (!InternetReadFile(request, chunk, BODY_CHUNK_SIZE, &read)) {
            out_of_time = deadline.passed();
            return out_of_time ? ByteArray() : body;
        }
        if (read == 0) return body;
        if (read > BODY_CHUNK_SIZE || body.size() + read > HTTP_BODY_LIMIT) return {};
        body.insert(body.end(), chunk, chunk + read);
        read = 0;
    }
}

// The raw response headers, lines separated by CR LF. Headers longer than the first buffer
// are read again with the size the platform reports; empty when there are none to read.
TextValue read_raw_headers(HINTERNET request) {
    DWORD capacity = FIRST_HEADER_BUFFER_SIZE;
    for (int attempt = 0; attempt < HEADER_READ_ATTEMPTS; ++attempt) {
        TextValue buffer(capacity, '\0');
        DWORD length = capacity;
        if (HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length,
                           nullptr)) {
            buffer.resize(strnlen(buffer.c_str(), capacity));
            return buffer;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= capacity) return {};
        capacity = length;
    }
    return {};
}

// One exchange with the server, from opening the internet handle to reading the answer, with
// copies of everything it needs: it runs on a worker that may outlive the caller's wait.
struct Exchange {
    TextValue agent;
    TextValue proxy;
    bool secure = false;
    TextValue host;
    INTERNET_PORT port = 0;
    const char* method = nullptr;
    TextValue path;
    DWORD flags = 0;
    TextValue headers;
    ByteArray body;
    bool send_body = false;
    int32_t timeout_seconds = HTTP_REQUEST_TIMEOUT_SECONDS;

    bool opened = false;  // the internet handle, the connection and the request
    // The worker's own deadline passed before the whole answer was in: the platform's time-outs,
    // set to the same length, can end the exchange just before the waiting side gives up.
    bool out_of_time = false;
    ByteArray response_body;
    TextValue response_headers;

    // The request handle while the worker uses it. The waiting side closes it when the time
    // runs out, which is how a call blocked on it is ended; the worker then closes nothing twice.
    std::mutex lock;
    HINTERNET request = nullptr;
    bool abandoned = false;

    // False when the wait already ended: the request is not sent.
    bool hold(HINTERNET handle) {
        std::lock_guard<std::mutex> hold(lock);
        if (abandoned) return false;
        request = handle;
        return true;
    }
    // False when the waiting side closed the handle.
    bool let_go() {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(request, nullptr) != nullptr;
    }
    // False once the waiting side has given up.
    bool awaited() {
        std::lock_guard<std::mutex> hold(lock);
        return !abandoned;
    }
    void abandon() {
        std::lock_guard<std::mutex> hold(lock);
        abandoned = true;
        if (request != nullptr && closing_ends_blocked_calls()) InternetCloseHandle(std::exchange(request, nullptr));
    }

    // Windows ends a call blocked on a request handle that another thread closes. The Windows
    // layer on Linux frees the connection under the blocked call instead, and the process later
    // crashes when the server finally answers it; there the worker is left to its own deadline.
    static bool closing_ends_blocked_calls() {
        static const bool windows = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr;
        return windows;
    }
};

// Sends the request; a connection that could not be made is tried again, as nothing of the
// request went out (the same handle is sent again). A failed send shows as an empty body and no
// headers.
void send_request(Exchange& exchange, HINTERNET request, const Deadline& deadline) {
    ConnectRetry retry(deadline.remaining_ms());
    while (!HttpSendRequestA(request, exchange.headers.c_str(), static_cast<DWORD>(exchange.headers.size()),
                             exchange.send_body ? post_data_pointer(exchange.body) : nullptr,
                             exchange.send_body ? static_cast<DWORD>(exchange.body.size()) : 0) &&
           GetLastError() == ERROR_INTERNET_CANNOT_CONNECT) {
        const Optional<DWORD> pause = retry.next_pause();
        if (!pause) return;
        Sleep(*pause);
        if (!exchange.awaited()) return;
    }
}

void exchange_with(Exchange& exchange, HINTERNET request, const Deadline& deadline) {
    set_timeouts(request, exchange.timeout_seconds);
    send_request(exchange, request, deadline);
    exchange.response_body = read_body(request, deadline, exchange.out_of_time);
    exchange.response_headers = read_raw_headers(request);
}

void run_exchange(Exchange& exchange) {
    const Deadline deadline(exchange.timeout_seconds);
    InternetHandle internet(open_internet(exchange.agent, exchange.proxy, exchange.secure));
    if (!internet) return;
    InternetHandle connection(InternetConnectA(internet.get(), exchange.host.c_str(), exchange.port, "", "",
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return;
    InternetHandle request(HttpOpenRequestA(connection.get(), exchange.method, exchange.path.c_str(), "HTTP/1.1",
                                            nullptr, nullptr, exchange.flags, 0));
    if (!request) return;
    exchange.opened = true;
    if (!exchange.hold(request.get())) return;
    exchange_with(exchange, request.get(), deadline);
    if (!exchange.let_go()) request.forget();
}

// Runs the exchange on a worker and waits at most its time-out: the platform's own time-outs do
// not bound every wait (one platform waits for ever on a secure handshake that gets no answer,
// and a server that sends its header a byte at a time keeps any per-read time-out from ending
// it). When the time runs out, the request's handle is closed to end the worker's blocked call.
// False when the time ran out.
bool run_bounded(const std::shared_ptr<Exchange>& exchange) {
    if (exchange->timeout_seconds == KEEP_PLATFORM_TIMEOUTS) {
        run_exchange(*exchange);
        return true;
    }
    const DWORD bound = static_cast<DWORD>(request_timeout_milliseconds(exchange->timeout_seconds));
    return gui::run_handling_events([exchange] { run_exchange(*exchange); }, bound,
                                    [exchange] { exchange->abandon(); });
}

}  // namespace

ByteArray http_request(const TextValue& url, const HttpRequestOptions& options) {
    TextValue own_headers;
    TextValue& request_headers =
        options.request_headers != nullptr ? *options.request_headers : own_headers;
    if (options.normalise_header_names.value_or(true)) {
        request_headers = normalise_header_names(request_headers);
    }
    // A port the platform cannot address would be cut to a different one.
    const int32_t port = url_port(url);
    if (port < 1 || port > 0xFFFF) return {};

    const HttpMethod method = normalise_method(options.method.value_or(HTTP_METHOD_GET));
    const bool cookies_given = options.request_cookies != nullptr;
    auto exchange = std::make_shared<Exchange>();
    exchange->agent = request_user_agent(request_headers);
    exchange->proxy = options.proxy.value_or("");
    exchange->secure = is_secure_url(url);
    exchange->host = url_host(url);
    exchange->port = static_cast<INTERNET_PORT>(port);
    exchange->method = method_name(method);
    exchange->path = url_path(url);
    exchange->flags = request_flags(cookies_given, options.forbid_redirect.value_or(false), exchange->secure);
    exchange->headers = request_headers;
    if (options.add_default_headers.value_or(true)) add_missing_default_headers(exchange->headers, url, method);
    if (cookies_given) append_cookie_header(exchange->headers, *options.request_cookies);
    // Every method but GET sends a body: the caller's bytes, or the bytes of the text.
    exchange->send_body = method != HTTP_METHOD_GET;
    if (exchange->send_body) {
        if (options.post_bytes != nullptr && !options.post_bytes->empty()) {
            exchange->body = *options.post_bytes;
        } else {
            const TextValue post_text = options.post_text.value_or("");
            exchange->body.assign(post_text.begin(), post_text.end());
        }
    }
    exchange->timeout_seconds = options.timeout_seconds.value_or(HTTP_REQUEST_TIMEOUT_SECONDS);

    // A request that ran out of time counts as sent and unanswered.
    const Deadline wait(exchange->timeout_seconds);
    const bool ended = run_bounded(exchange);
    if (options.timed_out != nullptr) *options.timed_out = ended ? exchange->out_of_time : wait.passed();
    if (ended && !exchange->opened) return {};
    request_headers = exchange->headers;
    if (exchange->send_body && options.post_bytes != nullptr) *options.post_bytes = exchange->body;

    HttpResponse response;
    if (ended) {
        response.body = std::move(exchange->response_body);
        response.response_headers = std::move(exchange->response_headers);
    }
    response.response_cookies = collect_response_cookies(response.response_headers);
    if (options.merge_cookies.value_or(true) && cookies_given) {
        response.response_cookies =
            merge_cookies(*options.request_cookies, response.response_cookies);
    }
    if (options.response_cookies != nullptr) {
        *options.response_cookies = std::move(response.response_cookies);
    }
    if (options.response_headers != nullptr) {
        *options.response_headers = std::move(response.response_headers);
    }
    return response.body;
}
