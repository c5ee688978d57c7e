/*
 * Wraps WinHTTP for one request at a time, with texts in code page 936 converted to and from
 * UTF-16 at each call. `open` creates the session handle on first use, then a fresh connection and
 * request. `add_header` or `add_header_lines` may follow, then `send` writes the body and keeps
 * the raw response headers in `settings_`. After that, `read_bytes`, `read_text` or
 * `receive_to_file` take the body, and `response_header` and `response_cookies` parse the kept
 * headers. Proxy and credentials are only stored by their setters: the proxy takes effect when a
 * session handle is next created, and the credentials on the next `send`. TransferMonitor reports
 * transfer progress from a second thread.
 */
#include "player/web/winhttp_session.h"

#include <winhttp.h>

#include <atomic>
#include <string>

#include "player/web/codepage.h"
#include "player/web/connect_retry.h"
#include "player/web/http_text.h"
#include "player/web/text.h"

namespace {

// Bytes per write after the first piece of a request body.
constexpr DWORD SEND_PIECE = 2048;
constexpr DWORD RECEIVE_PIECE = 5120;
constexpr DWORD READ_PIECE = 10240;
constexpr DWORD MONITOR_INTERVAL_MS = 10;
// Added to the last reported elapsed time to form the elapsed time of the final report.
constexpr int64_t FINAL_ELAPSED_EXTRA_MS = 50;

// Converts through UTF-16 from code page 936; the units are copied one by one, which relies on
// wchar_t being 16-bit as on Windows.
std::wstring wide(const TextValue& text) {
    const std::u16string units = to_utf16(text, CODE_PAGE_GBK);
    return std::wstring(units.begin(), units.end());
}

TextValue narrow(const wchar_t* units, size_t count) {
    return from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(units), count), CODE_PAGE_GBK);
}

// A wide text for a call that takes an optional one: null when empty.
TextValue trim_spaces(const TextValue& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == TextValue::npos ? TextValue() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

const wchar_t* optional_text(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

void close_handle(HINTERNET& handle) {
    if (handle) WinHttpCloseHandle(handle);
    handle = nullptr;
}

// FILETIME counts 100 ns units, so dividing a difference by 10000 gives milliseconds.
int64_t system_time_100ns() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// The counters a transfer shares with its monitor, and the monitor thread itself. The
// transferring thread writes done and elapsed; the monitor reads them every 10 ms and reports
// each increase, then once more with the whole total after TRANSFER_FINISHED. The transfer
// ends by destroying the monitor, which waits for the thread: after a transfer returns, no
// report is under way or still to come.
class TransferMonitor {
public:
    TransferMonitor(ProgressCallback callback, int32_t tag, int64_t total)
        : callback_(callback), tag_(tag), total_(total), start_(system_time_100ns()) {
        // Without a callback no thread is started, and update, finish and the destructor only
        // touch the atomics.
        if (callback_) thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
    }
    TransferMonitor(const TransferMonitor&) = delete;
    TransferMonitor& operator=(const TransferMonitor&) = delete;
    // A transfer that ends without finishing stops the monitor without a final report.
    ~TransferMonitor() {
        if (!thread_) return;
        stop_ = true;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }

    void update(int64_t done) {
        elapsed_ms_ = (system_time_100ns() - start_) / 10000;
        done_ = done;
    }
    // Waits for the thread, so the final report has been made by the time finish returns; the
    // destructor then finds no thread and does nothing.
    void finish() {
        done_ = TRANSFER_FINISHED;
        if (!thread_) return;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }

private:
    static DWORD WINAPI run(void* self) {
        static_cast<TransferMonitor*>(self)->watch();
        return 0;
    }

    // Reports only when done has grown since the last loop, so repeated updates with the same
    // count give one report. For example, readings of 5120, 5120 and 10240 give two reports.
    void watch() {
        int64_t previous = 0;
        int64_t final_elapsed = 0;
        for (;;) {
            // Checked before stop_, so a pending increase or the finish mark is still reported
            // when the destructor asks the thread to stop at the same moment.
            const int64_t done = done_;
            if (done > 0 && done > previous) {
                const int64_t elapsed = elapsed_ms_;
                callback_(tag_, total_, done, elapsed);
                final_elapsed = elapsed + FINAL_ELAPSED_EXTRA_MS;
            } else if (done == TRANSFER_FINISHED) {
                callback_(tag_, total_, total_, final_elapsed);
                return;
            } else if (stop_) {
                return;
            }
            previous = done;
            Sleep(MONITOR_INTERVAL_MS);
        }
    }

    ProgressCallback callback_;
    int32_t tag_;
    int64_t total_;
    int64_t start_;
    std::atomic<int64_t> done_{0};
    std::atomic<int64_t> elapsed_ms_{0};
    std::atomic<bool> stop_{false};
    HANDLE thread_ = nullptr;
};

bool set_basic_credentials(HINTERNET request, DWORD target, const TextValue& user, const TextValue& password) {
    const std::wstring wide_user = wide(user);
    const std::wstring wide_password = wide(password);
    return WinHttpSetCredentials(request, target, WINHTTP_AUTH_SCHEME_BASIC, wide_user.c_str(),
                                 wide_password.c_str(), nullptr) != FALSE;
}

// The first call passes no buffer and only learns the size in bytes; the buffer gets one more unit
// for the terminator. The second call sets size to the bytes written, which is halved to count
// wchar_t units.
TextValue query_raw_headers(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, &buffer[0],
                             &size, WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    return narrow(buffer.data(), size / sizeof(wchar_t));
}

bool write_all(HANDLE file, const char* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

}  // namespace

// platform_supported_ is 1 or 0 and is what most public calls return when they succeed.
WinHttpSession::WinHttpSession() : platform_supported_(WinHttpCheckPlatform() ? 1 : 0) {}

WinHttpSession::~WinHttpSession() { close(); }

// Only the platform flag and settings are copied; the copy starts with no handles and must open
// its own.
WinHttpSession::WinHttpSession(const WinHttpSession& other)
    : platform_supported_(other.platform_supported_), settings_(other.settings_) {}

WinHttpSession& WinHttpSession::operator=(const WinHttpSession& other) {
    if (this == &other) return *this;
    close();
    platform_supported_ = other.platform_supported_;
    settings_ = other.settings_;
    return *this;
}

// Applies to the current request handle, so it only takes effect between open and send.
void WinHttpSession::set_option(DWORD option, DWORD value) {
    WinHttpSetOption(request_, option, &value, sizeof(value));
}

int32_t WinHttpSession::set_proxy(const TextValue& proxy, const TextValue& user, const TextValue& password) {
    settings_.proxy = proxy;
    settings_.proxy_user = user;
    settings_.proxy_password = password;
    return platform_supported_;
}

void WinHttpSession::set_timeouts(int32_t milliseconds) {
    // Sets all four WinHTTP time-outs to the same value; timeout_ms_ changes only when the call
    // succeeds, so before a session exists the value is not recorded.
    if (WinHttpSetTimeouts(session_, milliseconds, milliseconds, milliseconds, milliseconds)) {
        timeout_ms_ = milliseconds > 0 ? milliseconds : -1;  // 0 and less: no time-out
    }
}

int32_t WinHttpSession::set_credentials(const TextValue& user, const TextValue& password) {
    settings_.server_user = user;
    settings_.server_password = password;
    return platform_supported_;
}

int32_t WinHttpSession::open(const TextValue& method, const TextValue& url, Optional<int32_t> timeout_ms) {
    const bool secure = find_text(url.substr(0, 5), "https", 1, true) == 1;
    // A session handle is reused across opens, so a proxy set later only applies after close or a
    // failed open drops it.
    if (!session_) {
        const std::wstring proxy = wide(settings_.proxy);
        session_ = WinHttpOpen(nullptr, proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                               optional_text(proxy), WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session_) return 0;
    }
    if (timeout_ms) set_timeouts(*timeout_ms);
    // Any earlier request and connection are released before the new connect, so at most one of
    // each is held.
    close_request();
    close_connection();
    const int32_t port = url_port(url);  // 0: the scheme's default port
    const std::wstring host = wide(url_host(url));
    if (!host.empty() && port <= 0xFFFF) connection_ = WinHttpConnect(session_, host.c_str(), static_cast<INTERNET_PORT>(port), 0);
    if (!connection_) {
        // Dropping the session also resets timeout_ms_ to -1, so a later open must pass the
        // time-out again.
        close_session();
        return 0;
    }
    TextValue upper_method = method;
    // Only ASCII letters are raised, so "get" becomes "GET" and bytes of 0x80 or more are left
    // unchanged.
    for (char& c : upper_method) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    const std::wstring verb = wide(upper_method);
    const std::wstring path = wide(url_path(url));
    request_ = WinHttpOpenRequest(connection_, verb.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request_) {
        close_connection();
        close_session();
        return 0;
    }
    return platform_supported_;
}

bool WinHttpSession::add_header(const TextValue& name, const TextValue& value) {
    const std::wstring line = wide(name + ":" + value);
    const auto length = static_cast<DWORD>(line.size());
    // Replace a header of that name, else add it: some stacks add nothing new for the combined
    // replace-or-add flags, so the two steps are taken apart.
    if (WinHttpAddRequestHeaders(request_, line.c_str(), length, WINHTTP_ADDREQ_FLAG_REPLACE)) return true;
    return WinHttpAddRequestHeaders(request_, line.c_str(), length, WINHTTP_ADDREQ_FLAG_ADD) != FALSE;
}

// Splits at CRLF; the piece after the last CRLF is handled too, and an empty or nameless piece is
// skipped. In "Accept: text/html", every "Accept:" is removed, matching either case, and the
// spaces are trimmed, leaving "text/html".
void WinHttpSession::add_header_lines(const TextValue& lines) {
    size_t from = 0;
    while (from <= lines.size()) {
        size_t end = lines.find("\r\n", from);
        if (end == TextValue::npos) end = lines.size();
        const TextValue line = lines.substr(from, end - from);
        from = end + 2;
        const TextValue name = header_name(line);
        if (name.empty()) continue;
        add_header(name, trim_spaces(replace_text_pairs(line, {}, 1, false, name + ":", "")));
    }
}

TextValue WinHttpSession::text_before(const TextValue& text, const TextValue& marker, int32_t start,
                                      bool ignore_case) const {
    return ::text_before(text, marker, start, ignore_case);
}

// The previous response's headers and cached body are cleared first, so reads after this send see
// only the new response.
int32_t WinHttpSession::send(const ByteArray& body, ProgressCallback callback, int32_t tag) {
    settings_.raw_headers.clear();
    settings_.body.clear();
    settings_.body_read = false;
    const Settings& s = settings_;
    // Basic credentials are attached only for the targets whose user name is non-empty.
    if (!s.proxy_user.empty()) set_basic_credentials(request_, WINHTTP_AUTH_TARGET_PROXY, s.proxy_user, s.proxy_password);
    if (!s.server_user.empty()) set_basic_credentials(request_, WINHTTP_AUTH_TARGET_SERVER, s.server_user, s.server_password);
    // The declared total is 32-bit: a larger body is refused rather than cut short.
    if (body.size() > MAXDWORD) return 0;
    const auto total = static_cast<DWORD>(body.size());
    // The first piece goes with the send call and the rest in whole SEND_PIECE writes. For total
    // 5000, the first piece is 904 bytes, followed by writes at 904 and 2952 that end exactly at
    // 5000.
    const DWORD first = total % SEND_PIECE;
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<uint8_t*>(body.data());
    // A connection that could not be made is tried again: nothing of the request went out yet,
    // so the first piece of the body may be given again.
    ConnectRetry retry(timeout_ms_);
    // Only a failed connection is retried; any other error, or retry giving no further pause,
    // makes send return 0.
    while (!WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, first, total, 0)) {
        if (GetLastError() != ERROR_WINHTTP_CANNOT_CONNECT) return 0;
        const Optional<DWORD> pause = retry.next_pause();
        if (!pause) return 0;
        Sleep(*pause);
    }
    {
        // The block ends the monitor before the response is awaited, so no progress report comes
        // after the body is written.
        TransferMonitor monitor(callback, tag, total);
        for (DWORD offset = first; offset < total; offset += SEND_PIECE) {
            monitor.update(offset);
            DWORD written = 0;
            WinHttpWriteData(request_, body.data() + offset, SEND_PIECE, &written);
        }
        monitor.finish();
    }
    WinHttpReceiveResponse(request_, nullptr);
    settings_.raw_headers = query_raw_headers(request_);
    return platform_supported_;
}

// directory is changed in place to end in a separator, and the caller sees that form. Without a
// positive Content-Length nothing is created and false is returned.
bool WinHttpSession::receive_to_file(TextValue& directory, const TextValue& file_name, ProgressCallback callback,
                                     int32_t tag) {
    const DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    directory = folder_with_separator(directory);
    const int64_t total = decimal_length(response_header("Content-Length"));
    if (total <= 0) return false;
    TransferMonitor monitor(callback, tag, total);
    const TextValue path = directory + file_name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[RECEIVE_PIECE];
    int64_t done = 0;
    DWORD read = 0;
    // A failed read or write ends the body: the file is then shorter than announced.
    while (WinHttpReadData(request_, buffer, RECEIVE_PIECE, &read) && read > 0 && write_all(file, buffer, read)) {
        done += read;
        monitor.update(done);
    }
    monitor.finish();
    CloseHandle(file);
    // True once the file was created, even when the body ended early.
    return true;
}

// The body is read from the request only once; later calls return copies of the cached bytes until
// the next send or close.
ByteArray WinHttpSession::read_bytes() {
    if (!settings_.body_read) {
        settings_.body_read = true;
        uint8_t buffer[READ_PIECE];
        DWORD read = 0;
        while (WinHttpReadData(request_, buffer, READ_PIECE, &read) && read > 0) {
            settings_.body.insert(settings_.body.end(), buffer, buffer + read);
        }
    }
    return settings_.body;
}

TextValue WinHttpSession::read_text() {
    const ByteArray bytes = read_bytes();
    TextValue utf8(bytes.begin(), bytes.end());
    // Cuts the body at its first zero byte; find gives npos when there is none, and min then keeps
    // the whole length.
    utf8.resize(std::min(utf8.size(), utf8.find('\0')));
    return recode_text(utf8, CODE_PAGE_UTF8, CODE_PAGE_GBK);
}

// Each Set-Cookie value is cut after its first "; ", so "sid=ab; Path=/" gives "sid=ab; ". A
// cookie whose name is exactly `name` replaces the joined list, or with value_only gives just
// "ab". trim_count then cuts that many bytes off the end, and 2 removes a trailing "; ".
TextValue WinHttpSession::response_cookies(const TextValue& name, bool value_only, int32_t trim_count) {
    TextValue all;
    for (const TextValue& value : response_header_values(settings_.raw_headers, "Set-Cookie")) {
        const size_t semicolon = value.find(';');
        // Up to and including the ";" and the character after it; a cookie without attributes
        // gets the same ending, so the texts join into a list.
        const TextValue cookie = semicolon == TextValue::npos ? value + "; " : value.substr(0, semicolon + 2);
        const size_t equals = cookie.find('=');
        if (!name.empty() && equals != TextValue::npos && cookie.compare(0, equals, name) == 0) {
            all = value_only ? cookie.substr(equals + 1, cookie.find(';') - equals - 1) : cookie;
            break;
        }
        all += cookie;
    }
    const size_t cut = trim_count > 0 ? std::min(all.size(), static_cast<size_t>(trim_count)) : 0;
    return all.substr(0, all.size() - cut);
}

TextValue WinHttpSession::redirect_location() { return response_header("Location"); }

// Gives the first value the parsed raw headers hold for the name, or empty when there is none.
TextValue WinHttpSession::response_header(const TextValue& name) {
    const std::vector<TextValue> values = response_header_values(settings_.raw_headers, name);
    return values.empty() ? TextValue() : values.front();
}

// Releases the handles from request to session and forgets all settings; the platform flag is
// kept.
int32_t WinHttpSession::close() {
    close_request();
    close_connection();
    close_session();
    settings_ = Settings();
    return platform_supported_;
}

void WinHttpSession::close_request() { close_handle(request_); }
void WinHttpSession::close_connection() { close_handle(connection_); }
void WinHttpSession::close_session() {
    close_handle(session_);
    timeout_ms_ = -1;
}
