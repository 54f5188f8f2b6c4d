// The least any start-up must do with data.json: read its bytes once and check
// that they are one JSON text. Prints the median time of several runs in ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "json.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data.json> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::stoi(argv[2]) : 7;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::string bytes;
        if (std::FILE* f = std::fopen(argv[1], "rb")) {
            if (std::fseek(f, 0, SEEK_END) == 0) bytes.reserve(static_cast<std::size_t>(std::ftell(f)));
            std::rewind(f);
            char chunk[1 << 16];
            std::size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
            std::fclose(f);
        }
        const bool valid = json::isValid(bytes);
        auto end = std::chrono::steady_clock::now();
        if (!valid) {
            std::fprintf(stderr, "%s is not valid JSON\n", argv[1]);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f\n", ms[ms.size() / 2]);
    return 0;
}
