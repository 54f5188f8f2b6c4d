// The loopback exchange of the start-up probe, on Asio as the server itself
// is, so that one version serves every system.
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>

#include "process.h"

namespace platform {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// One connection driven to its end on an io_context of its own; the timer
// closes the socket when the deadline comes, which ends whatever step is
// waiting.
class Exchange {
public:
    Exchange(std::string_view request, std::chrono::steady_clock::time_point deadline,
             const std::function<bool(std::string_view)>& enough)
        : request_(request), enough_(enough), timer_(io_, deadline) {}

    ExchangeResult run(int port) {
        timer_.async_wait([this](error_code ec) {
            if (ec) return;  // the exchange ended first
            timedOut_ = true;
            close();
        });
        const tcp::endpoint peer(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
        socket_.async_connect(peer, [this](error_code ec) {
            if (ec) return end(ExchangeEnd::readError);
            asio::async_write(socket_, asio::buffer(request_.data(), request_.size()),
                              [this](error_code wrote, std::size_t) {
                                  if (wrote) return end(ExchangeEnd::readError);
                                  result_.sent = true;
                                  readMore();
                              });
        });
        io_.run();
        return std::move(result_);
    }

private:
    void readMore() {
        if (enough_(result_.received)) return end(ExchangeEnd::enough);
        socket_.async_read_some(asio::buffer(chunk_), [this](error_code ec, std::size_t n) {
            result_.received.append(chunk_.data(), n);
            if (!ec) return readMore();
            if (ec == asio::error::eof) return end(ExchangeEnd::closed);
            end(timedOut_ ? ExchangeEnd::timedOut : ExchangeEnd::readError);
        });
    }

    void end(ExchangeEnd how) {
        result_.end = how;
        timer_.cancel();
        close();
    }

    void close() {
        error_code ignored;
        socket_.close(ignored);
    }

    std::string_view request_;
    const std::function<bool(std::string_view)>& enough_;
    asio::io_context io_{1};
    tcp::socket socket_{io_};
    asio::steady_timer timer_;
    std::array<char, 4096> chunk_{};
    bool timedOut_ = false;
    ExchangeResult result_;
};

}  // namespace

ExchangeResult loopbackExchange(int port, std::string_view request, std::chrono::steady_clock::time_point deadline,
                                const std::function<bool(std::string_view)>& enough) {
    Exchange exchange(request, deadline, enough);
    return exchange.run(port);
}

}  // namespace platform
