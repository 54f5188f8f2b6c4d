#pragma once
// A throwaway data folder for the server tests, and the byte-exact file
// helpers they share.
#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "server.h"

// A fresh folder, tillsheet-<purpose>-XXXXXX under the system's temporary
// folder; when it goes, so does everything in it, and any fault hook a test
// left set.
class TempStore {
public:
    explicit TempStore(const std::string& purpose) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("tillsheet-" + purpose + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
        dir = pattern;
    }
    ~TempStore() {
        platform::setFaultHook(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    // Points a server's files (data.json, draft.json) into the folder.
    void point(Server& server) const {
        server.dir = dir.string();
        server.dataFile = (dir / "data.json").string();
        server.draftFile = (dir / "draft.json").string();
    }

    std::filesystem::path dir;
};

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
