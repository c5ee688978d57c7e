// The family of hostile replies a fixture server serves (tools/fixtures/hostile_replies.py
// writes it into the server's state folder): each reply with what a client that bounds the body
// must make of it.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/web/json.h"
#include "player/web/types.h"

struct HostileCase {
    TextValue name;
    TextValue expect;  // "no_reply", "cut", "stall", "too_large" or "whole"
    TextValue end;     // "whole", "close_head", "close_body" or "hold"
    int delay_ms = 0;
    double length = -1;  // the announced length, -1 none (exact within the bound)
    size_t size = 0;     // the body the server has, whole for "whole"
    TextValue query;     // the case for http_server.py
    TextValue reply;     // the case as a reply of update_service.py, JSON text

    bool is(const char* kind) const { return expect == kind; }

    // The longest a request meeting the reply may take, from the request to its end, generous
    // for a busy machine but far below the time-out a request that waits out its failure takes:
    // a failure within two seconds of the reply's first byte, a refusal (which comes about a
    // second after the headers) within four, a body held back within its time-out and the time to
    // let go. A reply read whole only must not hang.
    ULONGLONG allowed_ms(ULONGLONG time_out_ms) const {
        if (is("stall")) return delay_ms + time_out_ms + 4000;
        if (is("too_large")) return delay_ms + 4000;
        if (is("whole")) return delay_ms + 10000;
        return delay_ms + 2000;
    }
};

struct HostileFamily {
    int seed = 0;
    size_t bound = 0;
    std::vector<HostileCase> cases;
};

inline HostileFamily read_hostile_family(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    JsonDocument document;
    HostileFamily family;
    if (!document.parse(text.str())) return family;
    family.seed = static_cast<int>(document.get_number("seed"));
    family.bound = static_cast<size_t>(document.get_number("bound"));
    for (int32_t i = 0; i < document.member_count("cases"); ++i) {
        const JsonDocument entry = document.get_element(i, "cases");
        HostileCase c;
        c.name = entry.get_text("name");
        c.expect = entry.get_text("expect");
        c.end = entry.get_text("end");
        c.delay_ms = static_cast<int>(entry.get_number("delay"));
        c.length = entry.get_text("length", true) == "null" ? -1 : entry.get_number("length");
        c.size = static_cast<size_t>(entry.get_number("size"));
        c.query = entry.get_text("query");
        c.reply = entry.get_text("reply");
        family.cases.push_back(c);
    }
    return family;
}
