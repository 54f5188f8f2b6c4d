// The POSIX side of the platform layer: the stand-in used for development and
// tests on Linux. Only OS calls; what both sides share is in common.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "common.h"
#include "platform.h"

namespace platform {

namespace {

using detail::injected;
using detail::injectedError;

// The system text with its first letter lowered so it reads on after "op path: ", e.g. "No such
// file or directory" becomes "no such file or directory".
std::string osText(int err) {
    std::string text = std::strerror(err);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

Error opError(const char* op, const std::string& path, int err) { return detail::opFailure(op, path, osText(err)); }

// "a/b/c" gives "a/b", "/x" gives "/", a bare "x" gives "." and "a/b/" gives "a/b", since only the
// last slash counts.
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Loops because write may take fewer bytes than asked; EINTR is retried, and any other failure
// returns false with errno left set for the caller's opError.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> getEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// An empty XDG_CONFIG_HOME counts as unset, so it falls through to $HOME/.config; the error comes
// only when HOME is also missing or empty.
Result<std::string> configDir() {
    if (auto xdg = getEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return Result<std::string>::ok(*xdg);
    auto home = getEnv("HOME");
    if (!home || home->empty())
        return Result<std::string>::fail(Error("neither $XDG_CONFIG_HOME nor $HOME are defined"));
    return Result<std::string>::ok(*home + "/.config");
}

Result<std::string> homeDir() {
    auto home = getEnv("HOME");
    if (!home || home->empty()) return Result<std::string>::fail(Error("$HOME is not defined"));
    return Result<std::string>::ok(*home);
}

std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

// Works from the top down by recursing on the parent first, stopping at "." or "/". EEXIST from
// mkdir is accepted because another process may create the folder between the stat and the mkdir;
// an existing non-folder at the path is reported as ENOTDIR.
Error makeDirs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return opError("mkdir", path, ENOTDIR);
    }
    const std::string parent = parentOf(path);
    if (parent != path && parent != "." && parent != "/") {
        if (Error e = makeDirs(parent)) return e;
    }
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return opError("mkdir", path, errno);
    return {};
}

// getrandom may fill fewer bytes than asked or be interrupted, so it is called again for the rest
// until all n bytes are filled.
bool secureRandom(unsigned char* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::getrandom(buf + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The size from fstat only sizes the buffer ahead; reading goes on until end of file, so a file
// that grew since is still read whole. A read error keeps the bytes read so far, sets error and
// leaves notFound false.
ReadResult readFile(const std::string& path) {
    ReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.notFound = errno == ENOENT;
        result.error = opError("open", path, errno);
        return result;
    }
    struct stat st {};
    // A size of zero (an empty file, or one whose size the system does not report) skips the
    // reservation and the large-page request.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        result.bytes.reserve(static_cast<std::size_t>(st.st_size));
        preferLargePages(result.bytes.data(), result.bytes.capacity());
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = opError("read", path, errno);
            break;
        }
        if (n == 0) break;
        result.bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return result;
}

// Each stage consults the fault hook before the real call. The descriptor is closed even after a
// failed write or sync, and only the first error is returned.
Error writeFileSynced(const std::string& path, const std::vector<std::string_view>& pieces) {
    if (injected(FileOp::open)) return injectedError("open", path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return opError("open", path, errno);
    Error error;
    if (injected(FileOp::write)) error = injectedError("write", path);
    // Gathered writes of up to IOV_MAX pieces; a short write resumes mid-piece.
    std::vector<iovec> batch;
    // The index into pieces carries over between batches, so a batch ends after IOV_MAX non-empty
    // pieces and the next one starts at the piece that follows.
    std::size_t next = 0;
    while (!error && next < pieces.size()) {
        batch.clear();
        // Empty pieces are skipped so they take no slot; a batch of only empty pieces writes
        // nothing and the outer loop moves on.
        for (; next < pieces.size() && batch.size() < IOV_MAX; ++next)
            if (!pieces[next].empty()) batch.push_back({const_cast<char*>(pieces[next].data()), pieces[next].size()});
        std::size_t first = 0;
        while (first < batch.size()) {
            ssize_t n = ::writev(fd, batch.data() + first, static_cast<int>(batch.size() - first));
            if (n < 0) {
                if (errno == EINTR) continue;
                error = opError("write", path, errno);
                break;
            }
            auto done = static_cast<std::size_t>(n);
            while (first < batch.size() && done >= batch[first].iov_len) done -= batch[first++].iov_len;
            if (done > 0) {
                batch[first].iov_base = static_cast<char*>(batch[first].iov_base) + done;
                batch[first].iov_len -= done;
            }
        }
    }
    // The sync runs only after every byte was written; an injected flush fault is reported as a
    // "sync" error like a real one.
    if (!error && injected(FileOp::flush))
        error = injectedError("sync", path);
    else if (!error && ::fsync(fd) != 0)
        error = opError("sync", path, errno);
    if (::close(fd) != 0 && !error) error = opError("close", path, errno);
    if (!error && injected(FileOp::close)) error = injectedError("close", path);
    return error;
}

namespace {

// The kernel copies without the bytes passing through this process; where it
// cannot (another file system, an old kernel), plain reads and writes do.
bool copyAll(int in, int out, off_t size) {
    // copy_file_range with null offsets moves both file offsets, so a switch to read and write
    // carries on from where the kernel stopped. Once it falls back, it never tries the kernel
    // again for this copy.
    bool kernel = true;
    char chunk[65536];
    while (size > 0) {
        if (kernel) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(size), 0);
            if (n > 0) {
                size -= n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A zero return means the source ended early; the plain read that follows then sees
            // end of file and the copy counts as complete.
            if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernel = false;
                continue;
            }
            return false;
        }
        const ssize_t got = ::read(in, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;  // shorter than it was: copy what there is
        if (!writeAll(out, chunk, static_cast<std::size_t>(got))) return false;
        size -= got;
    }
    return true;
}

}  // namespace

// The source is opened first, so a missing source is reported as sourceMissing before the
// destination is created or truncated. Only the size fstat gave is copied; bytes added later are
// left out.
CopyResult copyFileSynced(const std::string& from, const std::string& to) {
    CopyResult result;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        result.sourceMissing = errno == ENOENT;
        result.error = opError("open", from, errno);
        return result;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        result.error = opError("stat", from, errno);
        ::close(in);
        return result;
    }
    if (injected(FileOp::open)) {
        result.error = injectedError("open", to);
        ::close(in);
        return result;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        result.error = opError("open", to, errno);
        ::close(in);
        return result;
    }
    // An alias, so that every later step records its failure in the result that is returned.
    Error& error = result.error;
    if (injected(FileOp::write))
        error = injectedError("write", to);
    else if (!copyAll(in, out, st.st_size))
        error = opError("write", to, errno);
    ::close(in);
    if (!error && injected(FileOp::flush))
        error = injectedError("sync", to);
    else if (!error && ::fsync(out) != 0)
        error = opError("sync", to, errno);
    if (::close(out) != 0 && !error) error = opError("close", to, errno);
    if (!error && injected(FileOp::close)) error = injectedError("close", to);
    return result;
}

// The error names both paths, source first, separated by a space.
Error renameFile(const std::string& from, const std::string& to) {
    if (injected(FileOp::rename)) return injectedError("rename", from + " " + to);
    if (::rename(from.c_str(), to.c_str()) != 0) return opError("rename", from + " " + to, errno);
    return {};
}

Error replaceFile(const std::string& from, const std::string& to) {
    if (Error e = renameFile(from, to)) return e;
    // The rename lives in the folder; syncing it keeps a power cut from undoing
    // it. Once the rename is done the new file is what every reader sees, so a
    // failure here cannot be reported as a failed save without memory and disk
    // disagreeing: it stays best effort.
    const std::string folder = parentOf(to);
    // O_DIRECTORY makes the open fail unless the path is a folder; any failure to open or sync it
    // is passed over without an error.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    return {};
}

// Unlike writeFileSynced, nothing is flushed to stable storage and no fault hook is consulted;
// O_APPEND puts each write at the current end of the file.
Error appendFile(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return opError("open", path, errno);
    Error error;
    if (!writeAll(fd, text.data(), text.size())) error = opError("write", path, errno);
    if (::close(fd) != 0 && !error) error = opError("close", path, errno);
    return error;
}

// A file that is already gone is still an error, since unlink fails on it.
Error removeFile(const std::string& path) {
    if (injected(FileOp::remove)) return injectedError("remove", path);
    if (::unlink(path.c_str()) != 0) return opError("remove", path, errno);
    return {};
}

// The change time is rounded down to whole milliseconds: 5 seconds and 999,999,999 nanoseconds
// become 5999.
std::optional<FileInfo> fileInfo(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modifiedMillis = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return info;
}

// stat follows links, so a link to a plain file is listed while "." and ".." and other folders are
// not; an entry that fails stat is skipped. Names come in readdir order, unsorted.
Result<std::vector<std::string>> listFiles(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (errno == ENOENT) return Result<std::vector<std::string>>::ok({});
        return Result<std::vector<std::string>>::fail(opError("open", dir, errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (::stat(joinPath(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    ::closedir(d);
    return Result<std::vector<std::string>>::ok(std::move(names));
}

namespace detail {

// If localtime_r fails, the all-zero tm it started with is returned.
std::tm localCalendar(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return local;
}

// tm_gmtoff already holds the offset from UTC, east positive, so the time argument is not needed
// here.
long utcOffsetSeconds(const std::tm& local, std::time_t) { return local.tm_gmtoff; }

}  // namespace detail

// A failed write to standard error or output is ignored, so writeStderr and writeStdout return
// nothing.
void writeStderr(const std::string& text) { (void)writeAll(2, text.data(), text.size()); }

void writeStdout(const std::string& text) { (void)writeAll(1, text.data(), text.size()); }

void attachParentConsole() {}

void showFatalMessage(const std::string&) {}

}  // namespace platform
