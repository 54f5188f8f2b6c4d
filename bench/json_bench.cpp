// Throughput of the JSON passes on a data.json the size of a full history
// (20000 saved counts, about 25 MB laid out), with a plain copy of the same
// bytes as the floor every pass is compared to.
//
// Built with the rest (target json_bench), run by hand, not part of the tests:
//   build/bench/json_bench [data.json]
// Without an argument it makes its own records; with one it reads that file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "json.h"
#include "record.h"

namespace {

// Least processor time of fn over a few runs, in seconds: the machine is
// shared, and the best run is the one least disturbed by others.
template <class Fn>
double timed(Fn&& fn, int runs = 9) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const std::clock_t start = std::clock();
        fn();
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

// A record shaped like the ones the page saves, long notes and checks included.
std::string pageRecord(std::mt19937& rng, long long ts) {
    static const char* keys[] = {"b100", "b50", "b20", "b10", "b5",  "b2",  "b1", "c100", "c50",
                                 "c25",  "c10", "c5",  "c1",  "r25", "r10", "r5", "r1"};
    static const char* notes[] = {
        "Short a roll of quarters; manager verified <see log>.",
        "Over from an unrecorded tip jar transfer.",
        "Customer paid $5 & left without change.",
        "Refund processed on the wrong register \xE2\x80\x94 adjusted at close.",
        "",
    };
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string r = "{\"ts\":" + std::to_string(ts) +
                    ",\"drawer\":\"Front Desk\",\"cashier\":\"Maria Lopez\","
                    "\"type\":\"Closing\",\"counts\":{";
    bool first = true;
    for (const char* k : keys) {
        if (pick(4) == 0) continue;
        if (!first) r += ',';
        first = false;
        r += "\"" + std::string(k) + "\":" + std::to_string(1 + pick(60));
    }
    r += "},\"cashCents\":" + std::to_string(pick(5000000)) + ",\"checks\":[";
    const int checks = pick(4);
    for (int i = 0; i < checks; ++i) {
        if (i) r += ',';
        r += "{\"ref\":\"Check #" + std::to_string(1000 + pick(9000)) +
             "\",\"cents\":" + std::to_string(500 + pick(250000)) + "}";
    }
    r += "],\"checksCents\":1234,\"checkSalesCents\":0,\"countedCents\":" + std::to_string(pick(6000000)) +
         ",\"bankCents\":20000,\"salesCents\":" + std::to_string(pick(6000000)) +
         ",\"paidOutsCents\":0,\"expectedCents\":-250,\"diffCents\":" + std::to_string(pick(2000) - 1000) +
         ",\"status\":\"within\",\"tolCents\":500,\"dropCents\":4321,\"leaveCents\":20000,\"keepBank\":true,"
         "\"note\":\"" +
         notes[pick(5)] + "\",\"blind\":false,\"editedAfterReveal\":false}";
    return r;
}

std::string readFile(const char* path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char chunk[1 << 16];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

void report(const char* name, std::size_t bytes, double seconds, double floorSeconds, double targetMBs) {
    const double mbs = static_cast<double>(bytes) / 1e6 / seconds;
    std::printf("%-34s %8.1f MB/s  %6.1f%% of copy  (target >= %.0f MB/s)%s\n", name, mbs,
                100.0 * floorSeconds / seconds, targetMBs, mbs >= targetMBs ? "" : "  BELOW TARGET");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> records;  // compact, as held in memory
    std::string document;              // data.json as written
    if (argc > 1) {
        document = readFile(argv[1]);
        if (!json::isValid(document)) {
            std::fprintf(stderr, "%s is not valid JSON\n", argv[1]);
            return 1;
        }
        auto members = json::objectMembers(document);
        for (const auto& [name, value] : members.value_or(std::vector<json::Member>{})) {
            if (name != "counts") continue;
            for (std::string_view element : json::arrayElements(value).value_or(std::vector<std::string_view>{}))
                records.push_back(json::compact(element));
        }
    } else {
        std::mt19937 rng(42);
        for (int i = 0; i < 20000; ++i) {
            auto stored = encodeRecord(pageRecord(rng, 1700000000000LL + i * 60000LL), "0123456789abcdef", 0);
            records.push_back(std::move(stored.value));
        }
        document = "{\n  \"counts\": [";
        for (std::size_t i = 0; i < records.size(); ++i) {
            document += i ? ",\n    " : "\n    ";
            json::appendIndented(document, records[i], 2);
        }
        document += "\n  ]\n}";
    }
    std::size_t recordBytes = 0;
    for (const auto& r : records) recordBytes += r.size();
    std::printf("data.json: %.1f MB, %zu records (%.1f MB compact)\n", static_cast<double>(document.size()) / 1e6,
                records.size(), static_cast<double>(recordBytes) / 1e6);

    std::string sink;
    sink.reserve(document.size() * 2);
    const double copy = timed([&] { sink.assign(document); });
    volatile bool keep = false;

    report("isValid(data.json)", document.size(), timed([&] { keep = json::isValid(document); }), copy, 300);
    report("appendCompact(data.json)", document.size(), timed([&] {
               sink.clear();
               json::appendCompact(sink, document);
           }),
           copy, 300);
    report("appendIndented(each record)", recordBytes, timed([&] {
               sink.clear();
               for (const auto& r : records) json::appendIndented(sink, r, 2);
           }),
           copy, 200);
    report("recordId(each record)", recordBytes, timed([&] {
               for (const auto& r : records) keep = recordId(r).has_value();
           }),
           copy, 100);
    report("parse+write(each record)", recordBytes, timed([&] {
               for (const auto& r : records) {
                   auto v = json::parse(r);
                   sink.clear();
                   json::write(sink, v.value);
               }
           }),
           copy, 30);
    (void)keep;
    return 0;
}
