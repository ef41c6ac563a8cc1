// harkwin-server: the meeting server. Players' games register a waiting
// match and get a code, join by code, and swap their ICE candidates through
// it; each match gets time-limited credentials for the TURN relay, made
// with the secret the relay shares. One UDP socket, one thread.
//   harkwin-server --listen ADDRESS:PORT --turn ADDRESS:PORT --turn-secret-file FILE
//                  [--max-matches N] [--code-minutes M] [--clock-offset-file FILE]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server.h"

// One day is the cap: 1440 * 60 = 86400 seconds, which main can narrow to the 32-bit codeSeconds
// without loss.
static constexpr unsigned long MOST_CODE_MINUTES = 1440;

// Written by the signal handler and read by Serve's loop; volatile sig_atomic_t is the type a
// handler may portably store to.
static volatile sig_atomic_t stopping = 0;

// Only raises the flag: a signal that interrupts poll ends the wait, and one that lands just
// before poll is noticed when its one-second timeout runs out.
static void Stop(int)
{
    stopping = 1;
}

struct options_t {
    const char *listen = nullptr;
    const char *turn = nullptr;
    const char *secretFile = nullptr;
    const char *clockOffsetFile = nullptr;  // tests: seconds added to the clock
    unsigned long maxMatches = 16384;
    unsigned long codeMinutes = 10;
};

// With a problem the text goes to stderr and the exit status is 2; asked for by --help, it goes to
// stdout with status 0.
static int Usage(const char *problem)
{
    if (problem)
        fprintf(stderr, "harkwin-server: %s\n", problem);
    fprintf(problem ? stderr : stdout,
            "usage: harkwin-server --listen ADDRESS:PORT --turn ADDRESS:PORT --turn-secret-file FILE\n"
            "                      [--max-matches N] [--code-minutes M]\n");
    return problem ? 2 : 0;
}

// "ADDRESS:PORT" with an IPv4 address.
static bool ParseAddress(const char *text, sockaddr_in *a)
{
    char host[64];
    const char *colon = strrchr(text, ':');
    if (!colon || static_cast<size_t>(colon - text) >= sizeof host)
        return false;
    snprintf(host, sizeof host, "%.*s", static_cast<int>(colon - text), text);
    char *end;
    unsigned long port = strtoul(colon + 1, &end, 10);
    memset(a, 0, sizeof *a);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    // The range is checked on the unsigned long, not on the narrowed copy above: 65537 would
    // otherwise pass as port 1. An empty port fails on colon[1]. `a` is filled in even when the
    // answer is false.
    return *end == 0 && colon[1] && port >= 1 && port <= 65535 && inet_pton(AF_INET, host, &a->sin_addr) == 1;
}

static bool ParseCount(const char *text, unsigned long most, unsigned long *v)
{
    char *end;
    errno = 0;
    *v = strtoul(text, &end, 10);
    // The first character must be a digit because strtoul also takes spaces and signs, and would
    // wrap "-1" to a huge value. errno, cleared beforehand, tells an overflow.
    return text[0] >= '0' && text[0] <= '9' && *end == 0 && errno == 0 && *v >= 1 && *v <= most;
}

static bool ParseOptions(int argc, char **argv, options_t *o)
{
    // Options come in pairs of name and value, so a name left alone at the end fails; of a
    // repeated option the last value counts.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc)
            return false;
        const char *name = argv[i], *value = argv[i + 1];
        if (!strcmp(name, "--listen"))
            o->listen = value;
        else if (!strcmp(name, "--turn"))
            o->turn = value;
        else if (!strcmp(name, "--turn-secret-file"))
            o->secretFile = value;
        else if (!strcmp(name, "--clock-offset-file"))
            o->clockOffsetFile = value;
        else if (!strcmp(name, "--max-matches")) {
            if (!ParseCount(value, SRV_MOST_MATCHES, &o->maxMatches))
                return false;
        } else if (!strcmp(name, "--code-minutes")) {
            if (!ParseCount(value, MOST_CODE_MINUTES, &o->codeMinutes))
                return false;
        } else
            return false;
    }
    return o->listen && o->turn && o->secretFile;
}

// The shared secret: the file's first line, without its line end.
static bool ReadSecret(const char *path, srvConfig_t *c)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return false;
    char line[sizeof c->turnSecret + 2];
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!got)
        return false;
    // Cuts at the first CR or LF; without either, strcspn gives the index of the terminator and
    // the line stays whole.
    line[strcspn(line, "\r\n")] = 0;
    c->turnSecretLen = strlen(line);
    memcpy(c->turnSecret, line, c->turnSecretLen);
    return c->turnSecretLen > 0 && c->turnSecretLen <= sizeof c->turnSecret;
}

// The clock codes expire by: the monotonic clock, moved on by a test's file.
static uint64_t NowMs(const char *offsetFile)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    // Read again on every call, so a test can move the clock while the server runs: 90 in the file
    // adds 90000 ms. A file that is absent or holds no number adds nothing.
    FILE *f = offsetFile ? fopen(offsetFile, "r") : nullptr;
    if (f) {
        unsigned long seconds = 0;
        if (fscanf(f, "%lu", &seconds) == 1)
            ms += seconds * 1000ULL;
        fclose(f);
    }
    return ms;
}

static int Serve(int fd, srvServer_t *server, const char *offsetFile)
{
    // The spare byte in `in` lets an oversized datagram show a length above WIRE_MAX_DATAGRAM
    // instead of being cut to exactly that size.
    uint8_t in[WIRE_MAX_DATAGRAM + 1], out[WIRE_MAX_DATAGRAM];
    uint64_t lastSweep = NowMs(offsetFile);
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        // Waking at least once a second lets the sweep run and `stopping` be seen when nothing
        // arrives. After EINTR the socket is simply tried without waiting.
        if (poll(&p, 1, 1000) < 0 && errno != EINTR)
            return 1;
        uint64_t now = NowMs(offsetFile);
        // Without a bound, a steady flood would keep the loop from ever reaching the sweep or the
        // check of `stopping`.
        for (int i = 0; i < 64; i++) {  // a burst, then the sweep gets its turn
            sockaddr_in from;
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(fd, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 0)
                break;
            srvAddress_t a{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            // Two clocks: `now` ages codes, cookies and rate limits, while the wall clock dates
            // the TURN credentials, whose expiry another machine must be able to judge.
            size_t answer = SRV_Handle(server, now, static_cast<uint64_t>(time(nullptr)), a, in, static_cast<size_t>(n),
                                       out, sizeof out);
            if (answer)
                sendto(fd, out, answer, 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        }
        if (now - lastSweep >= 1000) {
            SRV_Expire(server, now);
            lastSweep = now;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    // Handled before ParseOptions, which would refuse a name without a value.
    if (argc == 2 && !strcmp(argv[1], "--help"))
        return Usage(nullptr);
    options_t o;
    if (!ParseOptions(argc, argv, &o))
        return Usage("--listen, --turn and --turn-secret-file are needed, each with its value");
    srvConfig_t config;
    // Defaults come first because they reset the whole struct; the turn and rate limits keep these
    // values, as no option sets them.
    SRV_Defaults(&config);
    config.maxMatches = static_cast<uint32_t>(o.maxMatches);
    config.codeSeconds = static_cast<uint32_t>(o.codeMinutes * 60);
    sockaddr_in listenAt, turnAt;
    if (!ParseAddress(o.listen, &listenAt))
        return Usage("--listen takes an IPv4 ADDRESS:PORT");
    if (!ParseAddress(o.turn, &turnAt))
        return Usage("--turn takes an IPv4 ADDRESS:PORT");
    // The relay's address is handed to players as the text given; `turnAt` serves only to check
    // it.
    snprintf(config.turnAddress, sizeof config.turnAddress, "%s", o.turn);
    if (!ReadSecret(o.secretFile, &config)) {
        fprintf(stderr, "harkwin-server: cannot read a secret from %s\n", o.secretFile);
        return 1;
    }
    // Cookies, codes and tokens all derive from this key and a counter that starts at zero, so a
    // repeated key would repeat the codes. A new one at each start also voids cookies given out
    // before.
    uint8_t key[32];
    if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
        fprintf(stderr, "harkwin-server: no random numbers from the system\n");
        return 1;
    }
    srvServer_t *server = SRV_Create(&config, key);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (!server || fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&listenAt), sizeof listenAt) != 0) {
        fprintf(stderr, "harkwin-server: cannot listen on %s: %s\n", o.listen, strerror(errno));
        return 1;
    }
    // Until here a signal ends the process at once; from here on Serve returns and the cleanup
    // below runs.
    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);
    fprintf(stderr, "harkwin-server: listening on %s (UDP), relay %s, up to %u matches waiting, %u KB\n", o.listen,
            o.turn, config.maxMatches, static_cast<unsigned>(SRV_Footprint(server) / 1024));
    int status = Serve(fd, server, o.clockOffsetFile);
    close(fd);
    SRV_Destroy(server);
    return status;
}
