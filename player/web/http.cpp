#include "player/web/http.h"

#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <utility>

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

private:
    HINTERNET handle_;
};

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

ByteArray read_body(HINTERNET request) {
    // A body announced beyond the limit is not read at all.
    DWORD announced = 0;
    DWORD size = sizeof announced;
    if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced, &size, nullptr) &&
        announced > HTTP_BODY_LIMIT) {
        return {};
    }
    ByteArray body;
    uint8_t chunk[BODY_CHUNK_SIZE];
    DWORD read = 0;
    while (InternetReadFile(request, chunk, BODY_CHUNK_SIZE, &read) && read > 0) {
        if (read > BODY_CHUNK_SIZE || body.size() + read > HTTP_BODY_LIMIT) return {};
        body.insert(body.end(), chunk, chunk + read);
        read = 0;
    }
    return body;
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

}  // namespace

ByteArray http_request(const TextValue& url, const HttpRequestOptions& options) {
    TextValue own_headers;
    TextValue& request_headers =
        options.request_headers != nullptr ? *options.request_headers : own_headers;
    if (options.normalise_header_names.value_or(true)) {
        request_headers = normalise_header_names(request_headers);
    }
    const HttpMethod method = normalise_method(options.method.value_or(HTTP_METHOD_GET));
    const bool secure = is_secure_url(url);
    const bool cookies_given = options.request_cookies != nullptr;

    InternetHandle internet(
        open_internet(request_user_agent(request_headers), options.proxy.value_or(""), secure));
    if (!internet) return {};

    // A port the platform cannot address would be cut to a different one.
    const int32_t port = url_port(url);
    if (port < 1 || port > 0xFFFF) return {};
    InternetHandle connection(InternetConnectA(internet.get(), url_host(url).c_str(),
                                               static_cast<INTERNET_PORT>(port), "", "",
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return {};

    const DWORD flags =
        request_flags(cookies_given, options.forbid_redirect.value_or(false), secure);
    InternetHandle request(HttpOpenRequestA(connection.get(), method_name(method),
                                            url_path(url).c_str(), "HTTP/1.1", nullptr,
                                            nullptr, flags, 0));
    if (!request) return {};

    if (options.add_default_headers.value_or(true)) {
        add_missing_default_headers(request_headers, url, method);
    }
    if (cookies_given) append_cookie_header(request_headers, *options.request_cookies);

    ByteArray own_body;
    ByteArray& post_bytes = options.post_bytes != nullptr ? *options.post_bytes : own_body;
    void* body = nullptr;
    DWORD body_size = 0;
    if (method != HTTP_METHOD_GET) {
        if (post_bytes.empty()) {
            const TextValue post_text = options.post_text.value_or("");
            post_bytes.assign(post_text.begin(), post_text.end());
        }
        body = post_data_pointer(post_bytes);
        body_size = static_cast<DWORD>(post_bytes.size());
    }
    // A failed send shows as an empty body and no headers.
    HttpSendRequestA(request.get(), request_headers.c_str(),
                     static_cast<DWORD>(request_headers.size()), body, body_size);

    HttpResponse response;
    response.body = read_body(request.get());
    response.response_headers = read_raw_headers(request.get());
    request.close();
    connection.close();
    internet.close();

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
