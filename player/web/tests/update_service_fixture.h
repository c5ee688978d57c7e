// Access to the local update and download service that the ctest fixture starts
// (tools/fixtures/update_service.py): its ports, scenarios and served files the tests write, and
// the requests it logged.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/web/http.h"
#include "player/web/json.h"
#include "player/web/tests/hostile_family.h"
#include "player/web/tests/test_certificate.h"
#include "player/web/types.h"

namespace update_service {

// The port of a listener named in the state folder's ports file ("update", "plain", "silent",
// "refused").
inline int port(const char* listener) {
    int found = 0;
    if (FILE* in = std::fopen(UPDATE_SERVICE_STATE_DIR "/ports", "r")) {
        char name[32];
        int value = 0;
        while (std::fscanf(in, "%31s %d", name, &value) == 2) {
            if (std::strcmp(name, listener) == 0) found = value;
        }
        std::fclose(in);
    }
    return found;
}

inline bool trust() { return trust_certificate(UPDATE_SERVICE_STATE_DIR "/update.der"); }

// A scenario name of its own for each test process.
inline TextValue unique_name(const TextValue& stem) { return stem + "_" + std::to_string(GetCurrentProcessId()); }

inline TextValue base(const TextValue& scenario, const char* listener = "update") {
    const TextValue scheme = std::strcmp(listener, "update") == 0 ? "https" : "http";
    return scheme + "://127.0.0.1:" + std::to_string(port(listener)) + "/" + scenario;
}

// The scenario's replies as JSON text (UTF-8; u8 literals keep Chinese texts so).
inline void write_scenario(const TextValue& scenario, const std::string& json) {
    std::ofstream(UPDATE_SERVICE_STATE_DIR "/scenarios/" + scenario + ".json", std::ios::binary) << json;
}

// A file the service serves for a download reply {"file": NAME}.
inline void write_served_file(const std::string& name, const std::string& bytes) {
    std::ofstream(UPDATE_SERVICE_STATE_DIR "/files/" + name, std::ios::binary) << bytes;
}

// A listener of the scenario's own (HTTPS, the same certificate), which a reply with "stop" ends;
// its port, 0 when none could be opened.
inline int own_listener(const TextValue& scenario) {
    const ByteArray answer =
        http_request("http://127.0.0.1:" + std::to_string(port("plain")) + "/" + scenario + "/listener");
    return std::atoi(TextValue(answer.begin(), answer.end()).c_str());
}

// The family of hostile replies the service serves.
inline HostileFamily hostile_family() { return read_hostile_family(UPDATE_SERVICE_STATE_DIR "/hostile_family.json"); }

struct LoggedRequest {
    TextValue method;
    TextValue path;
    std::vector<TextValue> headers;  // "Name: value", in the order received
    TextValue body;

    TextValue header(const TextValue& name) const {
        for (const TextValue& line : headers) {
            if (line.size() > name.size() + 1 && _strnicmp(line.c_str(), (name + ": ").c_str(), name.size() + 2) == 0) {
                return line.substr(name.size() + 2);
            }
        }
        return {};
    }
};

// The requests the service logged for the scenario, in order.
inline std::vector<LoggedRequest> requests(const TextValue& scenario) {
    std::vector<LoggedRequest> found;
    std::ifstream in(UPDATE_SERVICE_STATE_DIR "/requests.log", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        JsonDocument entry;
        if (!entry.parse(line) || entry.get_text("scenario") != scenario) continue;
        LoggedRequest request{entry.get_text("method"), entry.get_text("path"), {}, entry.get_text("body")};
        std::istringstream headers(entry.get_text("headers"));
        for (std::string header; std::getline(headers, header);) {
            if (!header.empty() && header.back() == '\r') header.pop_back();
            request.headers.push_back(header);
        }
        found.push_back(request);
    }
    return found;
}

// True once the scenario's own listener has stopped after a reply with "stop" (waits up to the
// time given).
inline bool stopped(const TextValue& scenario, DWORD milliseconds) {
    for (const DWORD start = GetTickCount();; Sleep(50)) {
        for (const LoggedRequest& request : requests(scenario)) {
            if (request.method == "STOPPED") return true;
        }
        if (GetTickCount() - start >= milliseconds) return false;
    }
}

}  // namespace update_service
