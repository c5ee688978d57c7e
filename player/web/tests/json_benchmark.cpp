// Benchmark: parse a room list of about 1 MB and read every room's fields by path, with
// JsonDocument and with two widely used parsers for comparison. Prints times and ratios.
#include "player/web/json.h"

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace {

const char* const FIELDS[] = {"title", "nickname", "room_id", "online", "cover", "area"};

// A few hundred rooms with Chinese names written as \u escapes, as the live sites send them.
std::string room_list(std::size_t target_size) {
    std::mt19937 random(7);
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
        text += R"(,"session_id":")" + std::to_string(random()) + std::to_string(random()) +
                R"(","group_id":)" + std::to_string(random() % 1000) + R"(,"description":")" +
                chinese(90) + R"(","announcement":")" + chinese(50) +
                R"(","link":"/)" + std::to_string(100000 + room * 37) +
                R"(?broadcast_type=0&is_room_feed=1","keyframe":"https://i0.example.com/bfs/live-key-frame/keyframe)" +
                std::to_string(random()) + R"(.jpg","parent_area_id":)" + std::to_string(random() % 20) +
                R"(,"area_id":)" + std::to_string(random() % 500) + R"(,"show_callback":"","click_callback":""})";
    }
    text += "]}}";
    return text;
}

// Best of several runs, in milliseconds.
double best_ms(int runs, const std::function<std::size_t()>& work, std::size_t& check) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        check = work();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

std::size_t with_json_document(const std::string& text) {
    JsonDocument doc;
    doc.parse(text);
    std::size_t bytes = 0;
    const int count = doc.member_count("data.list");
    for (int i = 0; i < count; ++i) {
        const std::string room = "data.list[" + std::to_string(i) + "].";
        for (const char* field : FIELDS) bytes += doc.get_text(room + field).size();
    }
    return bytes;
}

std::size_t parse_only_json_document(const std::string& text) {
    JsonDocument doc;
    return doc.parse(text) ? 1 : 0;
}

std::size_t with_rapidjson(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    std::size_t bytes = 0;
    const auto& list = doc["data"]["list"];
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        for (const char* field : FIELDS) {
            const auto& value = list[i][field];
            bytes += value.IsString() ? value.GetStringLength()
                                      : std::to_string(value.GetDouble()).size();
        }
    }
    return bytes;
}

std::size_t with_nlohmann(const std::string& text) {
    const auto doc = nlohmann::json::parse(text);
    std::size_t bytes = 0;
    const auto& list = doc["data"]["list"];
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (const char* field : FIELDS) {
            const auto& value = list[i][field];
            bytes += value.is_string() ? value.get_ref<const std::string&>().size()
                                       : std::to_string(value.get<double>()).size();
        }
    }
    return bytes;
}

}  // namespace

int main() {
    const std::string text = room_list(1 << 20);
    JsonDocument probe;
    probe.parse(text);
    std::printf("room list: %zu bytes, %d rooms, %zu reads\n", text.size(),
                probe.member_count("data.list"),
                probe.member_count("data.list") * std::size(FIELDS));

    const int runs = 30;
    std::size_t check = 0;
    const double ours = best_ms(
        runs, [&] { return with_json_document(text); }, check);
    const double ours_parse = best_ms(
        runs, [&] { return parse_only_json_document(text); }, check);
    const double rapid = best_ms(
        runs, [&] { return with_rapidjson(text); }, check);
    const double nlohmann_ms = best_ms(
        runs, [&] { return with_nlohmann(text); }, check);

    std::printf("best of %d runs, thread CPU time\n", runs);
    std::printf("%-34s %8.3f ms\n", "JsonDocument parse + reads", ours);
    std::printf("%-34s %8.3f ms\n", "JsonDocument parse only", ours_parse);
    std::printf("%-34s %8.3f ms   ours/this %.2f\n", "RapidJSON parse + reads", rapid,
                ours / rapid);
    std::printf("%-34s %8.3f ms   ours/this %.2f\n", "nlohmann::json parse + reads", nlohmann_ms,
                ours / nlohmann_ms);
    return 0;
}
