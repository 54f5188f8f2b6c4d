#pragma once
// Request shapes that must be refused without harming the server: malformed
// request lines and targets, and framing a careful server cannot trust. Each
// gets one reply and the connection is closed; the server serves on.
#include <string>
#include <vector>

struct MalformedRequest {
    std::string name;
    std::string bytes;  // "{host}" stands for the server's own Host value
    int status;
};

inline std::vector<MalformedRequest> malformedRequests() {
    const std::string end = " HTTP/1.1\r\nHost: {host}\r\n\r\n";
    const std::string heartbeat = "POST /api/heartbeat HTTP/1.1\r\nHost: {host}\r\n";
    const std::string smuggled = "GET /api/hello HTTP/1.1\r\nHost: {host}\r\n\r\n";
    auto coded = [&](const std::string& coding) {
        return heartbeat + "Transfer-Encoding: " + coding + "\r\n\r\n" + smuggled;
    };
    return {
        // Targets the target parser refuses.
        {"bad escape", "GET /%zz" + end, 400},
        {"lone percent", "GET /%" + end, 400},
        {"short escape", "GET /api/hello%4" + end, 400},
        {"bad escape, HEAD", "HEAD /%zz" + end, 400},
        {"asterisk", "OPTIONS *" + end, 400},
        {"scheme in capitals", "GET HTTP://{host}/api/hello" + end, 400},
        {"other scheme", "GET ftp://{host}/api/hello" + end, 400},
        {"authority form", "CONNECT {host}:443" + end, 400},
        {"relative", "GET api/hello" + end, 400},
        // Request lines the HTTP parser refuses.
        {"no version", "GET /api/hello\r\nHost: {host}\r\n\r\n", 400},
        {"double blank", "GET  /api/hello" + end, 400},
        {"bad version", "GET /api/hello HTTP/x.y\r\nHost: {host}\r\n\r\n", 400},
        {"junk after version", "GET /api/hello HTTP/1.1 x\r\nHost: {host}\r\n\r\n", 400},
        {"bad method", "G(T /api/hello" + end, 400},
        {"empty line only", "\r\n\r\n\r\n", 400},
        {"control byte in target", std::string("GET /api/he\x01llo") + end, 400},
        {"header without colon", "GET /api/hello HTTP/1.1\r\nHost {host}\r\n\r\n", 400},
        // Framing: a body coded other than chunked would be read as the next request.
        {"gzip coding", coded("gzip"), 400},
        {"identity coding", coded("identity"), 400},
        {"deflate coding", coded("deflate"), 400},
        {"unknown coding", coded("xchunked"), 400},
        {"chunked then identity", coded("chunked, identity"), 400},
        {"chunked twice", heartbeat + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", 400},
        {"chunked on two lines",
         heartbeat + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"coding before chunked", heartbeat + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"two hosts", "GET /api/hello HTTP/1.1\r\nHost: {host}\r\nHost: evil.example\r\n\r\n", 400},
    };
}

inline std::string withHost(std::string bytes, const std::string& host) {
    for (auto at = bytes.find("{host}"); at != std::string::npos; at = bytes.find("{host}", at + host.size()))
        bytes.replace(at, 6, host);
    return bytes;
}
