// A UDP relay for the online tests: what reaches LISTEN_PORT (on loopback)
// from the joining game goes on to the host at TARGET_PORT, and the host's
// answers go back; each packet is held DELAY_MS plus or minus up to
// JITTER_MS (so packets may overtake each other) or lost with LOSS_PERCENT,
// all drawn from SEED, so a run meets the same network every time. It ends
// by itself after MAX_SECONDS, or on SIGTERM, printing what it carried:
//   "to-host PACKETS BYTES LOST to-joiner PACKETS BYTES LOST"
//   udp_relay LISTEN_PORT TARGET_PORT DELAY_MS JITTER_MS LOSS_PERCENT SEED MAX_SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stopping;

void Stop(int)
{
    stopping = 1;
}

long long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

struct held_t {
    long long due;
    long long order;  // equal due times keep their arrival order
    int toHost;
    std::string bytes;
    bool operator<(const held_t &o) const { return due != o.due ? due > o.due : order > o.order; }
};

struct carried_t {
    long packets, bytes, lost;
};

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: udp_relay LISTEN_PORT TARGET_PORT DELAY_MS JITTER_MS LOSS_PERCENT SEED MAX_SECONDS\n");
        return 2;
    }
    int listenPort = atoi(argv[1]), targetPort = atoi(argv[2]);
    long long delay = atoll(argv[3]), jitter = atoll(argv[4]);
    double loss = atof(argv[5]) / 100;
    std::mt19937_64 rng(strtoull(argv[6], nullptr, 10));
    long long endAt = NowMs() + atoll(argv[7]) * 1000;
    signal(SIGTERM, Stop);

    // joinerSide faces the joining game, hostSide the host.
    int joinerSide = socket(AF_INET, SOCK_DGRAM, 0), hostSide = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in listen = Loopback(listenPort), target = Loopback(targetPort), joiner{};
    bool haveJoiner = false;
    if (bind(joinerSide, reinterpret_cast<sockaddr *>(&listen), sizeof listen) != 0) {
        perror("udp_relay: bind");
        return 1;
    }

    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<long long> spread(-jitter, jitter);
    std::priority_queue<held_t> held;
    carried_t carried[2] = {};  // [1]: to the host
    long long order = 0;
    std::vector<char> buf(65536);
    while (!stopping && NowMs() < endAt) {
        long long wait = held.empty() ? 50 : held.top().due - NowMs();
        pollfd fds[2] = {{joinerSide, POLLIN, 0}, {hostSide, POLLIN, 0}};
        poll(fds, 2, static_cast<int>(wait < 0 ? 0 : wait > 50 ? 50 : wait));
        for (int side = 0; side < 2; side++) {
            if (!(fds[side].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fds[side].fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0)
                continue;
            int toHost = side == 0;
            if (toHost && !haveJoiner) {
                joiner = from;
                haveJoiner = true;
            }
            if (chance(rng) < loss) {
                carried[toHost].lost++;
                continue;
            }
            held.push(held_t{NowMs() + delay + spread(rng), order++, toHost, std::string(buf.data(), n)});
        }
        while (!held.empty() && held.top().due <= NowMs()) {
            const held_t &h = held.top();
            const sockaddr_in &to = h.toHost ? target : joiner;
            sendto(h.toHost ? hostSide : joinerSide, h.bytes.data(), h.bytes.size(), 0,
                   reinterpret_cast<const sockaddr *>(&to), sizeof to);
            carried[h.toHost].packets++;
            carried[h.toHost].bytes += static_cast<long>(h.bytes.size());
            held.pop();
        }
    }
    printf("to-host %ld %ld %ld to-joiner %ld %ld %ld\n", carried[1].packets, carried[1].bytes, carried[1].lost,
           carried[0].packets, carried[0].bytes, carried[0].lost);
    return 0;
}
