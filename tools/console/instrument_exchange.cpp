#include "tools/console/instrument_exchange.h"

#include "link/framed_exchange.h"
#include "link/instrument_port.h"

namespace qarn::console {

namespace {

// The program's own port and framed exchange, reached without Bluetooth.
class DirectInstrumentLink : public link::Exchanger {
  public:
    explicit DirectInstrumentLink(const std::string& deviceName)
        : deviceName_(deviceName.begin(), deviceName.end()), exchange_(port_, deviceName_) {}

    bool Open(const std::string& port) { return port_.ConnectDirect(port); }

    link::Reply Exchange(std::string_view command, int timeoutMs) override {
        return exchange_.Exchange(command, timeoutMs);
    }

  private:
    std::u16string deviceName_;
    // Holds the "Port" setting the port keeps; nothing else reads it here.
    state::ProgramState program_;
    link::CInstrumentPort port_{program_};
    link::FramedExchange exchange_;
};

}  // namespace

std::unique_ptr<link::Exchanger> OpenInstrumentExchange(const std::string& port,
                                                        const std::string& deviceName) {
    auto link = std::make_unique<DirectInstrumentLink>(deviceName);
    if (!link->Open(port)) {
        return nullptr;
    }
    return link;
}

}  // namespace qarn::console
