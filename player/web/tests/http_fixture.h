// Access to the local HTTP server that the ctest fixture starts (tools/fixtures/http_server.py):
// its ports, URLs built from a path and query, and the echo it answers with.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/web/tests/test_certificate.h"
#include "player/web/types.h"

struct FixturePorts {
    int origin = 0;
    int proxy = 0;
    int refused = 0;
    int secure = 0;
    int untrusted = 0;
    int silent = 0;
};

// The server writes "name port" lines into the ports file of its state folder.
inline FixturePorts fixture_ports() {
    static constexpr struct {
        const char* name;
        int FixturePorts::*port;
    } LISTENERS[] = {{"origin", &FixturePorts::origin},
                     {"proxy", &FixturePorts::proxy},
                     {"refused", &FixturePorts::refused},
                     {"secure", &FixturePorts::secure},
                     {"untrusted", &FixturePorts::untrusted},
                     {"silent", &FixturePorts::silent}};
    FixturePorts ports;
    if (FILE* in = std::fopen(HTTP_FIXTURE_STATE_DIR "/ports", "r")) {
        char name[32];
        int port = 0;
        while (std::fscanf(in, "%31s %d", name, &port) == 2) {
            for (const auto& listener : LISTENERS) {
                if (std::strcmp(name, listener.name) == 0) ports.*listener.port = port;
            }
        }
        std::fclose(in);
    }
    return ports;
}

inline TextValue local_url(int port, const TextValue& path_and_query) {
    return "http://127.0.0.1:" + std::to_string(port) + path_and_query;
}

inline TextValue origin_url(const TextValue& path_and_query) {
    return local_url(fixture_ports().origin, path_and_query);
}

inline TextValue as_text(const ByteArray& bytes) {
    return TextValue(bytes.begin(), bytes.end());
}

// The server's echo: the request line, the header lines in the order received, the body.
struct Echo {
    TextValue request_line;
    std::vector<TextValue> headers;
    TextValue body;

    explicit Echo(const ByteArray& response_body) {
        const TextValue text = as_text(response_body);
        const size_t head_end = text.find("\r\n\r\n");
        const TextValue head = text.substr(0, head_end);
        body = head_end == TextValue::npos ? TextValue() : text.substr(head_end + 4);
        size_t from = 0;
        while (from <= head.size()) {
            size_t at = head.find("\r\n", from);
            if (at == TextValue::npos) at = head.size();
            if (from == 0) {
                request_line = head.substr(0, at);
            } else {
                headers.push_back(head.substr(from, at - from));
            }
            from = at + 2;
        }
    }

    // The values of the header lines whose name matches, ignoring case.
    std::vector<TextValue> values_named(const TextValue& name) const {
        std::vector<TextValue> values;
        for (const TextValue& line : lines_named(name)) values.push_back(line.substr(name.size() + 2));
        return values;
    }

    // Every header line whose name matches, ignoring case, as "Name: value".
    std::vector<TextValue> lines_named(const TextValue& name) const {
        std::vector<TextValue> found;
        for (const TextValue& line : headers) {
            const TextValue prefix = line.substr(0, line.find(':'));
            if (prefix.size() == name.size() &&
                std::equal(prefix.begin(), prefix.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                found.push_back(line);
            }
        }
        return found;
    }
};
