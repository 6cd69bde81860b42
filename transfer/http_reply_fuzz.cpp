// Fuzzer of Wiretrans's reply handling: every input is what a server on
// 127.0.0.1 answers to one POST (status line, headers and body as raw bytes),
// through libcurl into the exchange's checks and the response file. Beyond
// not crashing, a stored response must be a body that holds an XML
// declaration.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "tests/peers/peer_process.h"
#include "transfer/post_exchange.h"

namespace qarn::transfer {
namespace {

namespace fs = std::filesystem;

// A server that answers each connection with the reply of the input under way,
// then reads the request to its end so that the client sees no reset.
class ReplyServer {
  public:
    ReplyServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        std::thread(&ReplyServer::Serve, this).detach();
    }

    uint16_t Port() const { return port_; }

    void SetReply(std::string reply) {
        const std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }

  private:
    void Serve() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            std::string reply;
            {
                const std::lock_guard lock(mutex_);
                reply = reply_;
            }
            size_t done = 0;
            while (done < reply.size()) {
                const ssize_t sent =
                    ::send(connection, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                if (sent <= 0) {
                    break;
                }
                done += static_cast<size_t>(sent);
            }
            ::shutdown(connection, SHUT_WR);
            char scratch[4096];
            while (::recv(connection, scratch, sizeof scratch, 0) > 0) {
            }
            ::close(connection);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::string reply_;
};

struct Fixture {
    fs::path folder;
    ReplyServer server;
    PostTarget target;
};

Fixture& TheFixture() {
    // The server lives on to the end; the folder goes when the fuzzer ends.
    static const ScratchFolder scratch;
    static Fixture* fixture = [] {
        auto* made = new Fixture;
        made->folder = scratch.Path();
        std::ofstream(made->folder / "request.xml") << "<?xml version=\"1.0\"?><methodCall/>";
        made->target.agent = "fuzz";
        made->target.host = "127.0.0.1";
        made->target.objectPath = "/rpc";
        made->target.port = made->server.Port();
        made->target.requestFile = (made->folder / "request.xml").string();
        made->target.responseFile = (made->folder / "reply.xml").string();
        return made;
    }();
    return *fixture;
}

}  // namespace
}  // namespace qarn::transfer

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The transfer log goes nowhere: a state folder that cannot be made.
    ::setenv("XDG_STATE_HOME", "/dev/null/state", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace transfer = qarn::transfer;
    transfer::Fixture& fixture = transfer::TheFixture();
    std::error_code error;
    std::filesystem::remove(fixture.target.responseFile, error);
    fixture.server.SetReply(std::string(reinterpret_cast<const char*>(data), size));
    if (transfer::PostRequestFile(fixture.target, 2000) == 0) {
        std::ifstream in(fixture.target.responseFile, std::ios::binary);
        const std::string stored{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
        if (stored.find("<?xml version") == std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
