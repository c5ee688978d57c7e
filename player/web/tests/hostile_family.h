// The family of hostile replies a fixture server serves (tools/fixtures/hostile_replies.py
// writes it into the server's state folder): each reply with what a client that bounds the body
// must make of it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/web/json.h"
#include "player/web/types.h"

struct HostileCase {
    TextValue name;
    TextValue expect;  // "no_reply", "cut", "stall", "too_large" or "whole"
    int delay_ms = 0;
    double length = -1;  // the announced length, -1 none (exact within the bound)
    size_t size = 0;     // the body the server has, whole for "whole"
    TextValue query;     // the case for http_server.py
    TextValue reply;     // the case as a reply of update_service.py, JSON text

    bool is(const char* kind) const { return expect == kind; }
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
        c.delay_ms = static_cast<int>(entry.get_number("delay"));
        c.length = entry.get_text("length", true) == "null" ? -1 : entry.get_number("length");
        c.size = static_cast<size_t>(entry.get_number("size"));
        c.query = entry.get_text("query");
        c.reply = entry.get_text("reply");
        family.cases.push_back(c);
    }
    return family;
}
