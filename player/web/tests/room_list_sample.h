// A room list shaped like the sites' answers, of about the size asked for: a few hundred rooms
// with Chinese names written as \u escapes. Shared by the JSON benchmarks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <random>
#include <string>

// Whole room objects are appended until the text reaches target_size, so the result overshoots by
// up to one room plus the closing "]}}". A target no larger than the header gives an empty list.
inline std::string room_list(std::size_t target_size) {
    // The fixed seed makes every call with the same target return the same text. The standard
    // fixes mt19937's output sequence.
    std::mt19937 random(7);
    // Writes count escapes with code points from 0x4E00 to 0x9DFF. Each escape is 6 characters
    // plus a terminator, which fits the 8-byte unit.
    auto chinese = [&](int count) {
        std::string text;
        char unit[8];
        for (int i = 0; i < count; ++i) {
            std::snprintf(unit, sizeof unit, "\\u%04x",
                          0x4E00 + static_cast<int>(random() % 0x5000));
            text += unit;
        }
        return text;
    };
    std::string text = R"({"code":0,"message":"0","data":{"has_more":1,"list":[)";
    for (int room = 0; text.size() < target_size; ++room) {
        // The comma goes only between rooms, so the list never ends in a trailing comma.
        if (room > 0) text += ',';
        text += R"({"room_id":)" + std::to_string(100000 + room * 37) + R"(,"uid":)" +
                std::to_string(random()) + R"(,"title":")" + chinese(12) + R"(","nickname":")" +
                chinese(4) + R"(","online":)" + std::to_string(random() % 100000) +
                R"(,"cover":"https://i0.example.com/bfs/live/new_room_cover/)" +
                std::to_string(random()) + R"(.jpg","area":")" + chinese(2) + R"(","tags":[")" +
                chinese(3) + R"(",")" + chinese(2) +
                R"("],"is_live":true,"watched_show":{"switch":true,"num":)" +
                std::to_string(random() % 9999) + R"(,"text_small":")" + chinese(3) +
                R"(","text_large":")" + chinese(6) + R"("},"pendant_info":{"2":{"name":")" +
                chinese(4) + R"(","position":1,"text":"","bg_color":"#FB9E60","pendant_id":)" +
                std::to_string(random() % 500) + R"(}},"verify":{"role":0,"desc":"","type":-1})";
        // This continues the same room object. Its last piece closes the object with "}".
        text += R"(,"session_id":")" + std::to_string(random()) + std::to_string(random()) +
                R"(","group_id":)" + std::to_string(random() % 1000) + R"(,"description":")" +
                chinese(90) + R"(","announcement":")" + chinese(50) +
                R"(","link":"/)" + std::to_string(100000 + room * 37) +
                R"(?broadcast_type=0&is_room_feed=1","keyframe":"https://i0.example.com/bfs/live-key-frame/keyframe)" +
                std::to_string(random()) + R"(.jpg","parent_area_id":)" + std::to_string(random() % 20) +
                R"(,"area_id":)" + std::to_string(random() % 500) + R"(,"show_callback":"","click_callback":""})";
    }
    // Closes the list, the "data" object and the outer object, in that order.
    text += "]}}";
    return text;
}
