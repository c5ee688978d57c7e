// The HTTP request routine over the platform's COM request object: one blocking call sends one
// request and returns the response body, and also reports the status code, bounds the wait,
// authenticates at a proxy and can work on a request object the caller keeps.
#pragma once

#include <cstdint>

#include "player/web/automation.h"
#include "player/web/http.h"

// The arguments of http_request_com after the URL: those of http_request (post_bytes is only
// read here; the time-out keeps the object's own with KEEP_PLATFORM_TIMEOUTS) and four more,
// and a bound of the program's own on the body.
struct ComRequestOptions : HttpRequestOptions {
    int32_t* status = nullptr;              // out: the status code, 0 when no response came
    Optional<TextValue> proxy_user;
    Optional<TextValue> proxy_password;
    Optional<int32_t> proxy_auth_mode;      // 1 Basic when omitted; other modes send nothing
    const DispatchRef* request_object = nullptr;  // the caller's object; none: a new one

    // A body longer than this is not handed back: the call gives an empty body and sets
    // *too_large. The object reads a body whole before it reports the response complete, so
    // the bound cannot save that reading; what it can, it does: a response whose headers
    // announce more is abandoned within about a second of their arrival, when the object shows
    // them before the body is in, and refused when it ended before that. One that does not
    // announce its length is read until it ends and then refused, or until the time runs out
    // (no response, as for any request).
    size_t body_limit = SIZE_MAX;
    bool* too_large = nullptr;              // out
};

// Sends one request and returns the response body; empty when the request object cannot be
// created (the outputs then stay as the caller had them) or the request fails. Header lines go
// to the object one name at a time: lines that share a name are sent as one header with their
// values joined (the object keeps only the last value given for a name). The time-out bounds the
// whole exchange, since an object may not honour its own per-phase time-outs; a request that
// fails (a server that closes before its response) ends as soon as the object says so; one whose
// connection cannot be made is tried again for up to a second (connect_retry.h). A failed exchange gives the status 0 and no headers, also on a caller's object that
// still holds an earlier response.
//
// A new object works on a worker of its own while the caller waits, handling window events on
// the UI thread (where the call also gives nothing when no window is left). A caller's object is
// used on the calling thread, whose apartment holds it; the object's wait handles that thread's
// window messages and starts its time again after each, so on a thread that keeps receiving them
// neither the time-out nor the body bound acts before the object itself ends the request. A
// caller's object whose body the call dropped while it came in is best kept half a minute before
// it is released: the platform's object here may still complete a read into it.
ByteArray http_request_com(const TextValue& url, const ComRequestOptions& options = {});
