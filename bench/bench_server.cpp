// The meeting server, the real program on loopback, with fake players: one
// socket that sends from many loopback addresses (127.0.0.0/8, chosen per
// datagram), so that each fake player is an address of its own as on the
// internet, within the server's limits per address. First 10,000 hosts
// register and offer their ICE (the server's memory then), then players
// join by code at 1,000 joins a second, each join a HELLO, a JOIN and an
// ANSWER, and the host's POLL that takes the answer: every answer's time,
// and the server's processor time per join.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wire.h"

namespace {

constexpr int WAITING = 10000;
// Join j goes to hosts[j], so this must not exceed WAITING; each host is then joined at most once.
constexpr int JOINS = 3000;
constexpr int JOINS_PER_SECOND = 1000;
constexpr int MATCHES_PER_HOST_ADDRESS = 4;

// CLOCK_MONOTONIC does not jump when the system time is set, so differences between two calls stay
// valid.
double NowSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The server's resident memory (kB) and processor time (s), from /proc.
void ServerUsage(pid_t pid, long *rssKb, double *cpuSeconds)
{
    // A file or line that cannot be read leaves its output as it was, so callers initialise both.
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE *f = fopen(path, "r");
    while (f && fgets(line, sizeof line, f)) {
        if (!strncmp(line, "VmRSS:", 6))
            *rssKb = atol(line + 6);
    }
    if (f)
        fclose(f);
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    f = fopen(path, "r");
    unsigned long utime = 0, stime = 0;
    // Skips 13 fields to reach utime and stime, both in clock ticks. At 100 ticks a second one
    // tick is 10 ms, or about 3.3 us per join over 3,000 joins. The skipped command name must hold
    // no space, or the later fields would shift.
    if (f && fscanf(f, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
        *cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    if (f)
        fclose(f);
}

// One socket plays every host and joiner, with one request in flight at a time. The sequence
// number is shared by all the addresses, and each answered request, HELLO included, adds one entry
// to answerSeconds.
struct fakePlayers_t {
    int fd = -1;
    sockaddr_in server{};
    uint32_t seq = 0;
    std::vector<double> answerSeconds;

    // Sends `m` from 127.x.y.z (`address`, host order) and waits for the
    // answer to it.
    bool Ask(uint32_t address, wireMsg_t *m, wireMsg_t *answer)
    {
        // A fresh number per request lets the loop below drop a late answer to an earlier one.
        m->seq = ++seq;
        uint8_t bytes[WIRE_MAX_DATAGRAM];
        size_t n = WIRE_Encode(m, bytes, sizeof bytes);
        iovec iov{bytes, n};
        char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = &server;
        msg.msg_namelen = sizeof server;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // As ancillary data for sendmsg, ipi_spec_dst sets the source address of this datagram
        // alone, so the socket needs no bind per player. The interface index stays 0, which leaves
        // the route to the kernel.
        info.ipi_spec_dst.s_addr = htonl(address);
        memcpy(CMSG_DATA(c), &info, sizeof info);
        double start = NowSeconds();
        if (sendmsg(fd, &msg, 0) < 0)
            return false;
        // Nothing is resent: a lost datagram ends in false after a second of silence. A datagram
        // that does not match starts a new wait of a second.
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                return false;
            // One byte over the limit, so an oversized datagram shows a length above
            // WIRE_MAX_DATAGRAM instead of being cut to exactly that.
            uint8_t in[WIRE_MAX_DATAGRAM + 1];
            ssize_t got = recv(fd, in, sizeof in, 0);
            if (got > 0 && WIRE_Decode(in, static_cast<size_t>(got), answer) && answer->seq == seq) {
                answerSeconds.push_back(NowSeconds() - start);
                return true;
            }
        }
    }

    // HELLO, then `m` with the cookie.
    bool AskWithCookie(uint32_t address, wireMsg_t *m, wireMsg_t *answer)
    {
        // Both requests go out from the same address, and `answer` holds first the cookie, then
        // the reply to `m`. Callers must check the type of that reply themselves.
        wireMsg_t hello{};
        hello.type = WIRE_HELLO;
        if (!Ask(address, &hello, answer) || answer->type != WIRE_COOKIE)
            return false;
        m->cookie = answer->cookie;
        return Ask(address, m, answer);
    }
};

// Hosts and joiners all send these same made-up candidates; nothing here connects to them, they
// only give the messages a payload.
wireIce_t SomeIce()
{
    wireIce_t ice{};
    snprintf(ice.ufrag, sizeof ice.ufrag, "abcd");
    snprintf(ice.pwd, sizeof ice.pwd, "abcdefghijklmnopqrstuvwxyz");
    ice.count = 3;
    ice.candidates[0] = wireCandidate_t{WIRE_HOST, 0x0a000002, 40000, 2130706431, "1"};
    ice.candidates[1] = wireCandidate_t{WIRE_SERVER_REFLEXIVE, 0xcb00710a, 40000, 1694498815, "2"};
    ice.candidates[2] = wireCandidate_t{WIRE_RELAYED, 0xc6336401, 50000, 16777215, "3"};
    return ice;
}

// What a host keeps from REGISTERED: the code its joiner sends, and the token that goes with its
// own OFFER and POLL.
struct host_t {
    uint32_t address;
    uint64_t code;
    uint8_t token[WIRE_TOKEN];
};

void BM_MeetingServer(benchmark::State &state)
{
    char dir[] = "/tmp/bench-server-XXXXXX";
    if (!mkdtemp(dir))
        return state.SkipWithError("no scratch folder");
    std::string secret = std::string(dir) + "/secret";
    FILE *f = fopen(secret.c_str(), "w");
    fputs("bench-secret\n", f);
    fclose(f);
    // Between 42000 and 42999 by process id, e.g. 12345 gives 42345, so that runs side by side
    // seldom meet.
    int port = 42000 + getpid() % 1000;
    char listen[32];
    snprintf(listen, sizeof listen, "127.0.0.1:%d", port);
    pid_t server = fork();
    if (server == 0) {
        // The match limit has to stay above WAITING, or registrations would run into it.
        execl(HARKWIN_SERVER_EXE, "harkwin-server", "--listen", listen, "--turn", "127.0.0.1:3478",
              "--turn-secret-file", secret.c_str(), "--max-matches", "16384", static_cast<char *>(nullptr));
        // A failed exec must not return into the benchmark; the parent then notices only that no
        // HELLO is answered.
        _exit(127);
    }
    fakePlayers_t players;
    players.fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(players.fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    players.server.sin_family = AF_INET;
    players.server.sin_port = htons(static_cast<uint16_t>(port));
    players.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    wireMsg_t answer;
    bool up = false;
    // The server may not be listening yet. Each unanswered try waits up to a second in Ask, so
    // this allows it about 100 seconds.
    for (int i = 0; i < 100 && !up; i++) {
        wireMsg_t hello{};
        hello.type = WIRE_HELLO;
        up = players.Ask(0x7f000001, &hello, &answer);
    }

    for (auto _ : state) {
        // Tested inside the loop, so that the break leads to the clean-up after it.
        if (!up) {
            state.SkipWithError("the server did not start");
            break;
        }
        // 10,000 waiting matches, a few per address.
        std::vector<host_t> hosts;
        for (int i = 0; i < WAITING; i++) {
            host_t h{0x7f010000u + static_cast<uint32_t>(i / MATCHES_PER_HOST_ADDRESS), 0, {}};
            wireMsg_t reg{};
            reg.type = WIRE_REGISTER;
            if (!players.AskWithCookie(h.address, &reg, &answer) || answer.type != WIRE_REGISTERED)
                return state.SkipWithError("a registration failed");
            h.code = answer.code;
            memcpy(h.token, answer.token, WIRE_TOKEN);
            wireMsg_t offer{};
            offer.type = WIRE_OFFER;
            offer.code = h.code;
            memcpy(offer.token, h.token, WIRE_TOKEN);
            offer.ice = SomeIce();
            if (!players.Ask(h.address, &offer, &answer) || answer.type != WIRE_OK)
                return state.SkipWithError("an offer failed");
            hosts.push_back(h);
        }
        long rssKb = 0;
        double cpu0 = 0, cpu1 = 0;
        ServerUsage(server, &rssKb, &cpu0);
        // Drops the times of start-up and registration. What follows adds four per join (HELLO,
        // JOIN, ANSWER, POLL), 12,000 in all.
        players.answerSeconds.clear();

        // Joins at a steady 1,000 a second, each from an address of its own.
        double start = NowSeconds();
        for (int j = 0; j < JOINS; j++) {
            // Each join has a fixed due time, e.g. join 500 at 0.5 s, so a slow one does not push
            // back the rest; late joins follow at once until the schedule is met. Spinning avoids
            // the wake-up delay of a sleep.
            while (NowSeconds() < start + static_cast<double>(j) / JOINS_PER_SECOND) {
            }
            const host_t &h = hosts[static_cast<size_t>(j)];
            uint32_t joiner = 0x7f200000u + static_cast<uint32_t>(j);
            wireMsg_t join{};
            join.type = WIRE_JOIN;
            join.code = h.code;
            if (!players.AskWithCookie(joiner, &join, &answer) || answer.type != WIRE_JOINED)
                return state.SkipWithError("a join failed");
            wireMsg_t reply{};
            reply.type = WIRE_ANSWER;
            reply.code = h.code;
            // The joiner's own token, from JOINED; it must be copied before the next Ask
            // overwrites `answer`.
            memcpy(reply.token, answer.token, WIRE_TOKEN);
            reply.ice = SomeIce();
            wireMsg_t poll{};
            poll.type = WIRE_POLL;
            poll.code = h.code;
            memcpy(poll.token, h.token, WIRE_TOKEN);
            // The reply to ANSWER is not checked by type; the host's POLL returning WIRE_PEER is
            // the test that it arrived.
            if (!players.Ask(joiner, &reply, &answer) || !players.Ask(h.address, &poll, &answer) ||
                answer.type != WIRE_PEER)
                return state.SkipWithError("an answer did not reach the host");
        }
        double seconds = NowSeconds() - start;
        // Reads the memory again too, so server_rss_MB is the figure after the joins. The
        // processor time since cpu0 leaves out the registrations.
        ServerUsage(server, &rssKb, &cpu1);
        std::vector<double> &t = players.answerSeconds;
        std::sort(t.begin(), t.end());
        state.counters["waiting"] = WAITING;
        state.counters["server_rss_MB"] = static_cast<double>(rssKb) / 1024.0;
        // The pacing caps this at about 1,000; a lower figure means that the joins fell behind
        // their schedule.
        state.counters["joins_per_s"] = JOINS / seconds;
        state.counters["answer_p50_us"] = t[t.size() / 2] * 1e6;
        // With 12,000 sorted times this is entry 11,880, and the median above is entry 6,000. The
        // list cannot be empty here, since any failed request has returned already.
        state.counters["answer_p99_us"] = t[t.size() * 99 / 100] * 1e6;
        state.counters["server_cpu_us_per_join"] = (cpu1 - cpu0) / JOINS * 1e6;
    }
    kill(server, SIGTERM);
    // Waits until the server is gone before its secret file is removed; rmdir then needs the
    // folder empty.
    waitpid(server, nullptr, 0);
    close(players.fd);
    unlink(secret.c_str());
    rmdir(dir);
}
// A second iteration would register 10,000 more matches on the same server, past its limit of
// 16,384 together with the first.
BENCHMARK(BM_MeetingServer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
