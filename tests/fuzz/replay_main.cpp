// Runs a fuzz target's entry point on every file under the folders given, so the
// inputs that once broke a property are checked again by every ordinary build,
// without the fuzzing engine. Quiet while the inputs pass: the one that fails is
// named on stderr, after the property's or the sanitizer's own report.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Present only in a sanitizer build: runs a callback before a report ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// The line naming the input being run, made before it runs: the handlers below
// may only write what is already there.
std::string failureLine;

void nameFailedInput() {
    if (!failureLine.empty()) (void)!write(STDERR_FILENO, failureLine.data(), failureLine.size());
}

// A failed property aborts; a crash without a sanitizer is a signal.
extern "C" void onFatalSignal(int signal) {
    nameFailedInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Only where no one else (a sanitizer) handles the signal and reports it.
void nameInputOnSignal(int signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(signal, onFatalSignal);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_regular_file(argv[i], ec)) {
            files.emplace_back(argv[i]);
            continue;
        }
        if (!fs::is_directory(argv[i], ec)) continue;  // a target with no inputs yet
        for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }

    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nameFailedInput);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) nameInputOnSignal(signal);

    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        failureLine = "replay: failed on " + file.string() + " (" + std::to_string(bytes.size()) + " bytes)\n";
        // An empty input still has to be a valid pointer for the entry point.
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    failureLine.clear();
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
