#include "http.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <exception>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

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

Reply refusal(int status) {
    Reply reply;
    errorReply(reply,
               status == 431   ? "431 Request Header Fields Too Large"
               : status == 501 ? "501 Not Implemented"
                               : "400 Bad Request",
               status);
    reply.close = true;
    return reply;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A body is framed only by a single chunked coding. Any other coding would leave
// its bytes to be read as the next request, so such a request is refused and
// its connection closed: 400 when the length cannot be known, 501 when chunked
// comes last but another coding we cannot undo comes before it.
int transferCodingRefusal(const bhttp::request_parser<bhttp::empty_body>::value_type& header) {
    std::vector<std::string_view> codings;
    bool present = false;
    const auto [first, last] = header.equal_range(bhttp::field::transfer_encoding);
    for (auto field = first; field != last; ++field) {
        present = true;
        std::string_view rest = field->value();
        for (;;) {
            const auto comma = rest.find(',');
            const std::string_view coding = trimBlanks(rest.substr(0, comma));
            if (!coding.empty()) codings.push_back(coding);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (!present) return 0;
    if (codings.empty() || !beast::iequals(codings.back(), "chunked")) return 400;
    for (std::size_t i = 0; i + 1 < codings.size(); ++i)
        if (beast::iequals(codings[i], "chunked")) return 400;
    return codings.size() == 1 ? 0 : 501;
}

// Everything the session decides from a request's header section alone.
RequestHead admit(const bhttp::request_parser<bhttp::empty_body>& parser) {
    const auto& header = parser.get();
    RequestHead head;
    head.version = header.version();
    head.keepAlive = header.keep_alive();
    head.hasBody = hasBody(parser);
    head.isHead = header.method() == bhttp::verb::head;
    const auto hosts = header.equal_range(bhttp::field::host);
    if (std::distance(hosts.first, hosts.second) > 1) {
        head.refusal = refusal(400);
        return head;
    }
    if (const int status = transferCodingRefusal(header)) {
        head.refusal = refusal(status);
        return head;
    }
    const auto target = parseTarget(std::string(header.target()));
    if (!target) {
        head.refusal = refusal(400);
        return head;
    }
    head.request = toRequest(parser, *target);
    return head;
}

int headerErrorStatus(const beast::error_code& ec) { return ec == bhttp::error::header_limit ? 431 : 400; }

struct Session {
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    Server& server;
    const Router& router;
    asio::thread_pool& pool;

    awaitable<void> run();
    awaitable<bool> readBody(bhttp::request_parser<bhttp::empty_body>& headerParser, const BodyPolicy& policy,
                             Request& request);
    awaitable<void> send(Reply& reply, unsigned version, bool keepAlive, bool head);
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

// Every reply goes out in one gathered write: the header, then the body as held
// (a large reply made of shared texts is sent without a copy). Takes the reply
// by reference: callers pass a named value, never a temporary (see run()).
awaitable<void> Session::send(Reply& reply, unsigned version, bool keepAlive, bool head) {
    const bool noBody = reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);
    bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(reply.status), version};
    for (auto& [name, value] : reply.headers) res.insert(name, value);
    std::vector<asio::const_buffer> body;
    if (!noBody) {
        if (reply.bodyParts.empty()) body.push_back(asio::buffer(reply.body));
        for (const auto& part : reply.bodyParts) body.emplace_back(part->data(), part->size());
        res.content_length(asio::buffer_size(body));
    }
    res.keep_alive(keepAlive);

    bhttp::response_serializer<bhttp::empty_body> serializer{res};
    serializer.split(true);
    std::vector<asio::const_buffer> out;
    beast::error_code ec;
    serializer.next(ec, [&](beast::error_code&, const auto& header) {
        for (asio::const_buffer piece : beast::buffers_range_ref(header)) out.push_back(piece);
    });
    if (!head) out.insert(out.end(), body.begin(), body.end());
    if (!ec) co_await asio::async_write(stream, out, asio::redirect_error(use_awaitable, ec));
    if (ec) throw beast::system_error(ec);
}

// GCC 12 miscompiles a brace-initialised temporary with a destructor inside a
// co_await expression (it is destroyed without having been built, which ended
// the process on the refusal of a malformed target). So every argument of an
// awaited call here is a named variable or a plain value.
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
            Reply refused = refusal(headerErrorStatus(ec));
            co_await send(refused, 11, false, false);
            co_return;
        }

        RequestHead head = admit(parser);
        if (!head.request) {
            co_await send(head.refusal, head.version, false, head.isHead);
            co_return;
        }
        Request& request = *head.request;
        bool keepAlive = head.keepAlive;

        Reply reply;
        const Route* route = router.match(request, reply);
        if (!route) {
            // A body left unread would be taken for the next request.
            const bool reusable = keepAlive && !head.hasBody;
            co_await send(reply, head.version, reusable, head.isHead);
            if (!reusable) co_return;
            continue;
        }
        if (!co_await readBody(parser, route->body, request)) keepAlive = false;

        if (route->mayBlock) {
            // File writes and waits on `mu` must never stall the I/O thread.
            auto runHandler = [&]() -> awaitable<Reply> { co_return route->handler(server, request); };
            reply = co_await asio::co_spawn(pool, runHandler, use_awaitable);
        } else {
            reply = route->handler(server, request);
        }
        if (reply.close) keepAlive = false;
        co_await send(reply, head.version, keepAlive, head.isHead);
        if (!keepAlive) co_return;
    }
}

// A peer that leaves mid-exchange (a closed window, a reload) is ordinary; any
// other end of a session is worth one line.
bool peerLeft(const beast::error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
           ec == asio::error::connection_aborted || ec == asio::error::operation_aborted ||
           ec == beast::error::timeout || ec == bhttp::error::end_of_stream;
}

// One line on standard error for a session that ended on a failure. It names
// the failure only: never a header, a token or a body.
void reportSessionFailure(std::exception_ptr failure) {
    std::string what;
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& e) {
        if (peerLeft(e.code())) return;
        what = e.what();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    platform::writeStderr(platform::localTimeRFC3339() + " session ended: " + what + "\n");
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
        // A failed session ends only itself; it is reported before its
        // connection closes.
        asio::co_spawn(
            listener.io,
            [session]() -> awaitable<void> {
                try {
                    co_await session->run();
                } catch (...) {
                    reportSessionFailure(std::current_exception());
                }
            },
            asio::detached);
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

RequestHead parseRequestHead(std::string_view bytes) {
    bhttp::request_parser<bhttp::empty_body> parser;
    parser.header_limit(headerLimit);
    parser.body_limit(boost::none);
    parser.eager(false);
    beast::error_code ec;
    std::size_t used = 0;
    while (!ec && !parser.is_header_done() && used < bytes.size()) {
        used += parser.put(asio::buffer(bytes.data() + used, bytes.size() - used), ec);
        if (ec == bhttp::error::need_more) {
            // A put that took nothing waits for bytes that will never come.
            ec = {};
            break;
        }
    }
    RequestHead head;
    if (ec) {
        head.refusal = refusal(headerErrorStatus(ec));
        return head;
    }
    if (!parser.is_header_done()) {
        head.incomplete = true;
        return head;
    }
    return admit(parser);
}
