// Fuzzes the chat service's decoding path as the daemon runs it: the input is a sequence of
// frames (two bytes of big-endian length, then that many bytes), handed in turn to a signed-in
// connection and to one that has not signed in, while two well-behaved members share a channel;
// every frame is also decoded as a service message, as a client does. Afterwards the members
// must still be served.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <span>

#include "sdk/wire/ChatCodec.h"
#include "services/chat/ChatCore.h"

namespace {

using namespace varn;
namespace msg = wire::chat;

struct CountingSink : rooms::ConnectionSink {
    std::size_t toMember2 = 0;
    void Send(rooms::ConnectionId c, const rooms::SharedBytes& bytes) override {
        if (!msg::DecodeServerMessage(*bytes).ok()) std::abort();  // only what peers can read
        if (c == 2) ++toMember2;
    }
    void Close(rooms::ConnectionId, wire::DisconnectCause) override {}
};

// Every ticket "t<N>" belongs to account "u<N>"; answered when the fuzzer pumps.
struct Tickets : chat::TicketChecker {
    std::deque<std::pair<rooms::ConnectionId, std::string>> pending;
    void Check(rooms::ConnectionId c, std::string ticket) override {
        pending.emplace_back(c, std::move(ticket));
    }
    void Answer(chat::ChatCore& core) {
        while (!pending.empty()) {
            auto [c, t] = pending.front();
            pending.pop_front();
            if (t.size() > 1 && t[0] == 't')
                core.OnTicketChecked(c, "u" + t.substr(1));
            else
                core.OnTicketChecked(c, Error{1003, "not live"});
        }
    }
};

void Say(chat::ChatCore& core, rooms::ConnectionId c, const msg::ClientMessage& m) {
    wire::Bytes b = msg::Encode(m);
    core.OnMessage(c, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t now = 1'000'000;
    CountingSink sink;
    Tickets tickets;
    auto held = chat::HeldMessageStore::Open("");
    if (!held.ok()) std::abort();
    chat::ChatConfig config;
    config.rateBurst = 1e9;  // the fuzzer's frames all reach the decoder
    chat::ChatCore core(
        config, [&] { return now; }, sink, tickets, *held.value());
    for (rooms::ConnectionId c : {1, 2, 3, 4}) {
        core.OnConnected(c);
        if (c != 4)
            Say(core, c, msg::Hello{msg::kChatProtocolVersion, "varn", "1", "t" + std::to_string(c), "n"});
    }
    tickets.Answer(core);
    Say(core, 1, msg::Subscribe{{"c"}});
    Say(core, 2, msg::Subscribe{{"c"}});

    std::size_t at = 0;
    rooms::ConnectionId hostile = 3;
    while (at + 2 <= size) {
        const std::size_t len = (std::size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        const std::size_t take = len < size - at ? len : size - at;
        std::span<const std::uint8_t> frame(data + at, take);
        at += take;
        (void)msg::DecodeServerMessage(frame);
        core.OnMessage(hostile, frame);
        tickets.Answer(core);
        hostile = hostile == 3 ? 4 : 3;
        now += 7;
    }
    now += 100;
    core.Tick();
    const std::size_t before = sink.toMember2;
    Say(core, 1, msg::Publish{"c", "still here"});
    if (sink.toMember2 != before + 1) std::abort();
    return 0;
}
