// A test host that breaks its channel as TARVIK_SCRIBBLE says, after ten
// good samples (the double's first ten): "ahead" and "behind" write counts
// the ring cannot hold, "reply" ends the reading at a count the ring does
// not hold, "malformed" sends a reply whose sizes do not add up. Then it
// waits to be ended.
#include "Channel.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace hostchannel;

namespace {

void Reply(Kind kind, int32_t function, uint64_t written, uint32_t typeBytes = 0) {
    const ReplyHead reply{kind, function, written, typeBytes, 0};
    send(SocketFd, &reply, sizeof reply, MSG_NOSIGNAL);
}

int32_t Value(int call, int entry) {
    const int32_t v = call * 100 + entry;
    return entry % 2 ? -v : v;
}

} // namespace

int main() {
    struct stat st {};
    fstat(RingFd, &st);
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
                     RingFd, 0);
    if (map == MAP_FAILED)
        return 1;
    auto* head = static_cast<RingHead*>(map);
    auto* slots = reinterpret_cast<Sample*>(static_cast<char*>(map) + HeadBytes);
    const std::string_view mode =
        std::getenv("TARVIK_SCRIBBLE") ? std::getenv("TARVIK_SCRIBBLE") : "";
    Reply(Kind::Hello, 0, 0);
    for (;;) {
        Command command{};
        if (recv(SocketFd, &command, sizeof command, 0) <= 0)
            return 0;
        if (command.op == Op::Call) {
            Reply(Kind::Returned, command.function, 0);
            continue;
        }
        if (command.op != Op::Read)
            continue;
        for (int k = 1; k <= 10; ++k) {
            for (int e = 0; e < tarvikd::BufferEntries; ++e)
                slots[k - 1][static_cast<size_t>(e)] = Value(k, e);
            head->written.store(static_cast<uint64_t>(k));
        }
        // The parent takes the ten before the scribbling.
        while (head->taken.load() != 10)
            usleep(1000);
        const auto read = static_cast<int32_t>(tarvikd::Function::ReadData);
        if (mode == "ahead")
            head->written.store(70000);
        else if (mode == "behind")
            head->written.store(3);
        else if (mode == "reply")
            Reply(Kind::ReadEnded, read, 100);
        else if (mode == "malformed")
            Reply(Kind::ReadEnded, read, 10, 5000);
        pause();
    }
}
