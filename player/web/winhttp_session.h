// An HTTP client object over WinHTTP: one session, one connection and one request at a time,
// request headers, proxy and server credentials, a request body sent in pieces, and a response
// body read into memory or streamed into a file. A transfer given a progress routine has a
// monitor thread that reports every 10 ms; the transfer joins it before it returns, so no
// report arrives after the caller has moved on. Texts given and returned are code page 936.
#pragma once

#include <windows.h>

#include <cstdint>

#include "player/web/types.h"

// A transfer's progress: the caller's tag, the size of the transfer, the bytes done so far and
// the milliseconds since it began. Runs on the monitor thread.
using ProgressCallback = void (*)(int32_t tag, int64_t total, int64_t done, int64_t elapsed_ms);

// What the transferring thread writes into the done count once the last data is through.
constexpr int64_t TRANSFER_FINISHED = -768;

class WinHttpSession {
public:
    WinHttpSession();
    ~WinHttpSession();
    // A copy takes the settings and none of the handles: each object closes only its own.
    WinHttpSession(const WinHttpSession& other);
    WinHttpSession& operator=(const WinHttpSession& other);

    // WinHttpSetOption on the request with a 4-byte value.
    void set_option(DWORD option, DWORD value);
    // Kept for the next session created and for send; results platform_supported.
    int32_t set_proxy(const TextValue& proxy, const TextValue& user = {}, const TextValue& password = {});
    // The same value for the resolve, connect, send and receive time-outs of the session.
    void set_timeouts(int32_t milliseconds);
    int32_t set_credentials(const TextValue& user, const TextValue& password);
    // A new connection and request for the method and URL; platform_supported, or 0 on failure.
    int32_t open(const TextValue& method, const TextValue& url, Optional<int32_t> timeout_ms = {});
    // Adds "name:value" to the request, replacing a header of that name.
    bool add_header(const TextValue& name, const TextValue& value);
    // Each CR LF separated line as a header: the name before the first ":", the value the line
    // without any "name:" (case ignored); lines with an empty name are skipped.
    void add_header_lines(const TextValue& lines);
    // The text before the first occurrence of the marker at or after the 1-based start.
    TextValue text_before(const TextValue& text, const TextValue& marker, int32_t start = 1,
                          bool ignore_case = false) const;
    // Sends the request with the body (the remainder of 2048 with the request, then 2048-byte
    // pieces) and receives the response headers; platform_supported, or 0 when sending failed. A
    // connection that cannot be made is tried again for up to a second (connect_retry.h).
    int32_t send(const ByteArray& body = {}, ProgressCallback callback = nullptr, int32_t tag = 0);
    // Streams a body with a positive Content-Length into directory + file name ("\" is added to
    // the caller's directory when missing); true when the file was created.
    bool receive_to_file(TextValue& directory, const TextValue& file_name, ProgressCallback callback = nullptr,
                         int32_t tag = 0);
    // The whole response body, read once and kept.
    ByteArray read_bytes();
    // The body read as UTF-8 up to its first zero byte, in code page 936.
    TextValue read_text();
    // Cookie texts of the Set-Cookie lines ("name=value; "), or the one of that name (only its
    // value with value_only); trim_count characters cut from the end.
    TextValue response_cookies(const TextValue& name = {}, bool value_only = false, int32_t trim_count = 0);
    TextValue redirect_location();
    // The value of the first response header of that name (case ignored); "" when there is none.
    TextValue response_header(const TextValue& name);
    // The raw response headers of the last send, lines separated by CR LF.
    const TextValue& raw_headers() const { return settings_.raw_headers; }
    // Closes request, connection and session and forgets every setting.
    int32_t close();

private:
    void close_request();
    void close_connection();
    void close_session();

    // What a copy takes along and close forgets.
    struct Settings {
        TextValue proxy;
        TextValue proxy_user;
        TextValue proxy_password;
        TextValue server_user;
        TextValue server_password;
        TextValue raw_headers;
        ByteArray body;
        bool body_read = false;
    };

    int32_t platform_supported_ = 0;
    Settings settings_;
    // WinHTTP handles; the header of WinHTTP stays out of this one, since it cannot stand in
    // one file beside WinInet's, which other parts of the program include.
    void* session_ = nullptr;
    void* connection_ = nullptr;
    void* request_ = nullptr;
    // The time-outs set on the session; -1 while they are the platform's.
    int32_t timeout_ms_ = -1;
};
