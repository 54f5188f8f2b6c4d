#include "http.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr auto headerDeadline = std::chrono::seconds(10);
constexpr std::size_t headerLimit = 64 * 1024;
constexpr std::size_t handlerThreads = 8;

class AsioListener final : public Listener {
public:
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    int port() const override { return acceptor.local_endpoint().port(); }
    void stop() override { io.stop(); }
};

Request toRequest(const bhttp::request_parser<bhttp::empty_body>& parser, const Target& target) {
    const auto& header = parser.get();
    Request request;
    request.method = std::string(header.method_string());
    request.path = target.path;
    request.query = target.query;
    for (const auto& field : header)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.host = target.host ? *target.host : request.header("Host");
    return request;
}

bool hasBody(const bhttp::request_parser<bhttp::empty_body>& parser) {
    return parser.chunked() || parser.content_length().value_or(0) > 0;
}

struct Session {
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    Server& server;
    const Router& router;
    asio::thread_pool& pool;

    awaitable<void> run();
    awaitable<bool> readBody(bhttp::request_parser<bhttp::empty_body>& headerParser, const BodyPolicy& policy,
                             Request& request);
    awaitable<void> send(const Request& request, Reply reply, unsigned version, bool keepAlive);
};

// Reads the body by the route's policy. Gives false when the rest of the body was
// left unread, so the connection cannot carry another request.
awaitable<bool> Session::readBody(bhttp::request_parser<bhttp::empty_body>& headerParser, const BodyPolicy& policy,
                                  Request& request) {
    if (!hasBody(headerParser)) co_return true;
    if (policy.kind == BodyPolicy::Kind::none) co_return false;
    if (policy.kind == BodyPolicy::Kind::refuse && headerParser.content_length() &&
        *headerParser.content_length() > policy.bytes) {
        request.bodyTooLong = true;
        co_return false;
    }
    if (beast::iequals(headerParser.get()[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, headerParser.get().version()};
        beast::error_code ec;
        co_await bhttp::async_write(stream, cont, asio::redirect_error(use_awaitable, ec));
        if (ec) {
            request.bodyFailed = true;
            co_return false;
        }
    }
    bhttp::request_parser<bhttp::buffer_body> parser{std::move(headerParser)};
    parser.body_limit(boost::none);
    char chunk[8192];
    while (!parser.is_done()) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        beast::error_code ec;
        co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (ec == bhttp::error::need_buffer) ec = {};
        const std::size_t got = sizeof chunk - parser.get().body().size;
        const std::size_t room = policy.bytes - request.body.size();
        request.body.append(chunk, std::min(got, room));
        if (got > room) {
            if (policy.kind == BodyPolicy::Kind::refuse) request.bodyTooLong = true;
            co_return false;
        }
        if (ec) {
            request.bodyFailed = true;
            co_return false;
        }
        if (policy.kind == BodyPolicy::Kind::prefix && request.body.size() == policy.bytes && !parser.is_done())
            co_return false;
    }
    co_return true;
}

awaitable<void> Session::send(const Request& request, Reply reply, unsigned version, bool keepAlive) {
    const bool head = request.method == "HEAD";
    const bool noBody = reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);
    if (!reply.bodyParts.empty()) {
        bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(reply.status), version};
        for (auto& [name, value] : reply.headers) res.insert(name, value);
        std::size_t length = 0;
        std::vector<asio::const_buffer> buffers;
        for (const auto& part : reply.bodyParts) {
            length += part->size();
            buffers.emplace_back(part->data(), part->size());
        }
        res.content_length(length);
        res.keep_alive(keepAlive);
        beast::error_code ec;
        bhttp::response_serializer<bhttp::empty_body> sr{res};
        co_await bhttp::async_write_header(stream, sr, asio::redirect_error(use_awaitable, ec));
        if (!ec && !head) co_await asio::async_write(stream, buffers, asio::redirect_error(use_awaitable, ec));
        if (ec) throw beast::system_error(ec);
        co_return;
    }
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status), version};
    for (auto& [name, value] : reply.headers) res.insert(name, value);
    if (!noBody) res.content_length(reply.body.size());
    if (!head && !noBody) res.body() = std::move(reply.body);
    res.keep_alive(keepAlive);
    beast::error_code ec;
    if (head) {
        bhttp::response_serializer<bhttp::string_body> sr{res};
        co_await bhttp::async_write_header(stream, sr, asio::redirect_error(use_awaitable, ec));
    } else {
        co_await bhttp::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
    }
    if (ec) throw beast::system_error(ec);
}

awaitable<void> Session::run() {
    for (;;) {
        // An idle persistent connection may wait as long as it likes; the limit
        // starts with the first byte of a request.
        if (buffer.size() == 0) {
            stream.expires_never();
            co_await stream.socket().async_wait(tcp::socket::wait_read, use_awaitable);
        }
        stream.expires_after(headerDeadline);
        bhttp::request_parser<bhttp::empty_body> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(boost::none);
        beast::error_code ec;
        co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        stream.expires_never();
        if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
            ec == asio::error::connection_reset)
            co_return;
        if (ec) {
            Request bad;
            Reply reply;
            errorReply(reply, ec == bhttp::error::header_limit ? "431 Request Header Fields Too Large"
                                                                : "400 Bad Request",
                       ec == bhttp::error::header_limit ? 431 : 400);
            co_await send(bad, std::move(reply), 11, false);
            co_return;
        }

        const unsigned version = parser.get().version();
        const auto target = parseTarget(std::string(parser.get().target()));
        if (!target) {
            Reply reply;
            errorReply(reply, "400 Bad Request", 400);
            co_await send(Request{}, std::move(reply), version, false);
            co_return;
        }
        Request request = toRequest(parser, *target);
        bool keepAlive = parser.get().keep_alive();

        Reply reply;
        const Route* route = router.match(request, reply);
        if (!route) {
            // A body left unread would be taken for the next request.
            const bool reusable = keepAlive && !hasBody(parser);
            co_await send(request, std::move(reply), version, reusable);
            if (!reusable) co_return;
            continue;
        }
        if (!co_await readBody(parser, route->body, request)) keepAlive = false;

        if (route->mayBlock) {
            // File writes and waits on `mu` must never stall the I/O thread.
            reply = co_await asio::co_spawn(
                pool, [&]() -> awaitable<Reply> { co_return route->handler(server, request); }, use_awaitable);
        } else {
            reply = route->handler(server, request);
        }
        if (reply.close) keepAlive = false;
        co_await send(request, std::move(reply), version, keepAlive);
        if (!keepAlive) co_return;
    }
}

awaitable<void> acceptLoop(AsioListener& listener, Server& server, const Router& router, asio::thread_pool& pool,
                           Error& failure) {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await listener.acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec) {
            // Running out of descriptors is passing; anything else ends serving.
            if (ec == asio::error::no_descriptors || ec == asio::error::connection_aborted) {
                asio::steady_timer pause(listener.io, std::chrono::milliseconds(50));
                co_await pause.async_wait(use_awaitable);
                continue;
            }
            failure = Error("accept tcp " + listener.acceptor.local_endpoint().address().to_string() + ":" +
                            std::to_string(listener.port()) + ": " + ec.message());
            listener.io.stop();
            co_return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        auto session = std::make_shared<Session>(
            Session{beast::tcp_stream(std::move(socket)), beast::flat_buffer{}, server, router, pool});
        asio::co_spawn(
            listener.io, [session]() -> awaitable<void> { co_await session->run(); },
            [](std::exception_ptr) { /* a dropped connection ends only its own session */ });
    }
}

}  // namespace

Result<std::unique_ptr<Listener>> listenLoopback(int port) {
    auto listener = std::make_unique<AsioListener>();
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    beast::error_code ec;
    auto& acceptor = listener->acceptor;
    const std::string where = "listen tcp 127.0.0.1:" + std::to_string(port) + ": ";
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return Result<std::unique_ptr<Listener>>::fail(Error(where + ec.message()));
#ifdef _WIN32
    // Without exclusive use a second instance could bind the same port.
    using exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(exclusive(true), ec);
#else
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Result<std::unique_ptr<Listener>>::fail(Error(where + ec.message()));
    return Result<std::unique_ptr<Listener>>::ok(std::move(listener));
}

Error serve(Listener& base, Server& server, const Router& router) {
    auto& listener = static_cast<AsioListener&>(base);
    asio::thread_pool pool(handlerThreads);
    Error failure;
    asio::co_spawn(listener.io, acceptLoop(listener, server, router, pool, failure), asio::detached);
    listener.io.run();
    if (!failure) failure = Error("http: Server closed");
    // Requests may still run on the pool; ending the process is the caller's job.
    return failure;
}
