// Benchmark: parse a room list of about 1 MB and read every room's fields by path, with
// JsonDocument and with two widely used parsers for comparison. Prints times and ratios.
#include "player/web/json.h"
#include "player/web/tests/room_list_sample.h"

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

// The room fields read in every run. The RapidJSON and nlohmann readers format any non-string
// value as a double to count its length.
const char* const FIELDS[] = {"title", "nickname", "room_id", "online", "cover", "area"};

// CPU time of this thread, so that other work on a busy machine counts less.
double thread_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds are combined into one millisecond value, so the difference of two
    // calls gives an elapsed time.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// run returns a count of bytes read. best_ms starts far above any real time, so the first measured
// run replaces it.
struct Contender {
    const char* name;
    std::function<std::size_t(const std::string&)> run;
    double best_ms = 1e30;
};

// Rounds in which every contender runs once, so that a busy moment hits all of them alike;
// each keeps its best time.
void measure(std::vector<Contender>& contenders, const std::string& text, int rounds)
{
    // The results are summed and tested after the loops so that the reads have a visible use. A
    // total of zero reports that the runs read nothing.
    std::size_t check = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Contender& contender : contenders) {
            const double start = thread_ms();
            check += contender.run(text);
            contender.best_ms = std::min(contender.best_ms, thread_ms() - start);
        }
    }
    if (check == 0)
        std::printf("nothing was read\n");
}

// Each field is read by a text path rebuilt per room, for example "data.list[3].title", so the
// cost of path lookup is measured along with parsing.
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

// Parsing alone, with no reads, separates parse cost from path-read cost.
std::size_t parse_only_json_document(const std::string& text) {
    JsonDocument doc;
    return doc.parse(text) ? 1 : 0;
}

// Byte counts differ from JsonDocument's where numbers are formatted with std::to_string, but only
// their non-zero sum is checked.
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
    // The argument 1 << 20 is the requested sample size in bytes.
    const std::string text = room_list(1 << 20);
    JsonDocument probe;
    probe.parse(text);
    std::printf("room list: %zu bytes, %d rooms, %zu reads\n", text.size(),
                probe.member_count("data.list"),
                probe.member_count("data.list") * std::size(FIELDS));

    const int rounds = 30;
    std::vector<Contender> contenders{
        {"JsonDocument parse + reads", with_json_document},
        {"JsonDocument parse only", parse_only_json_document},
        {"RapidJSON parse + reads", with_rapidjson},
        {"nlohmann::json parse + reads", with_nlohmann},
    };
    measure(contenders, text, rounds);
    // The ratios are taken against the first contender, so JsonDocument with reads must stay first
    // in the list.
    const double ours = contenders[0].best_ms;
    std::printf("best of %d rounds, thread CPU time\n", rounds);
    for (const Contender& contender : contenders) {
        std::printf("%-30s %8.3f ms", contender.name, contender.best_ms);
        // Both JsonDocument rows start with 'J' and get no ratio. A ratio above 1 means
        // JsonDocument took longer than that parser.
        if (contender.name[0] != 'J')
            std::printf("   JsonDocument/this %.2f", ours / contender.best_ms);
        std::printf("\n");
    }
    return 0;
}
