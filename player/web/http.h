// The program's general HTTP client over WinInet: one blocking call sends one request and
// returns the response body, with optional cookies, extra header lines, a body, a proxy and a
// redirect switch.
#pragma once

#include "player/web/http_text.h"
#include "player/web/types.h"

// The arguments of http_request after the URL. Each may be omitted: an empty Optional or a
// null pointer means the caller did not give it. The pointers are the caller's variables,
// which the request reads and writes as noted.
struct HttpRequestOptions {
    Optional<HttpMethod> method;       // GET when omitted or out of range
    Optional<TextValue> post_text;     // body when post_bytes is empty
    // Cookies to send. When given (even empty) the platform's cookie store is not used, and
    // with merging on the variable receives the merged list afterwards.
    CookieList* request_cookies = nullptr;
    CookieList* response_cookies = nullptr;  // out: the cookies the server set (merged)
    // In: extra header lines separated by CR LF. Out: the header text that was sent.
    TextValue* request_headers = nullptr;
    TextValue* response_headers = nullptr;   // out: raw response header lines
    Optional<bool> forbid_redirect;          // false: redirects are followed
    ByteArray* post_bytes = nullptr;         // in and out: filled from post_text when empty
    Optional<TextValue> proxy;               // "host:port"; empty: direct connection
    Optional<bool> merge_cookies;            // true when omitted
    Optional<bool> add_default_headers;      // true when omitted
    Optional<bool> normalise_header_names;   // true when omitted
    // Bounds the connection, the request and the answer: 15 when omitted or 0 or less;
    // KEEP_PLATFORM_TIMEOUTS leaves the platform's own (which may wait for ever).
    Optional<int32_t> timeout_seconds;
    // Out: true when the time-out ended the request (http_request only).
    bool* timed_out = nullptr;
};

// What a request hands back. http_request returns the body and gives the rest through the
// options' output variables; the status is only known to the COM request routine.
struct HttpResponse {
    ByteArray body;
    CookieList response_cookies;
    TextValue response_headers;
    int32_t status = 0;
};

// Bodies are read up to this size; a longer one is a failure, and one announced longer is not read
// at all. No page or answer the program asks for comes near it, and a hostile server cannot make
// the program hold more.
constexpr size_t HTTP_BODY_LIMIT = size_t{32} << 20;

// Sends one request and returns the response body; empty on any failure. When the internet
// handle, connection or request cannot be opened, the outputs stay as the caller had them. A
// bounded request fails when its connection, sending or any wait for the answer takes longer than
// the time-out, or when the whole answer has not arrived within it (a server that trickles). It
// runs on a worker of its own while the caller waits, handling window events on the UI thread;
// at the time-out the request's handle is closed, which ends the worker's blocked call where the
// platform allows it. On the UI thread the call also gives nothing when no window is left. A
// connection that cannot be made is tried again for up to a second (connect_retry.h).
ByteArray http_request(const TextValue& url, const HttpRequestOptions& options = {});
