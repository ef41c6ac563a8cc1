// Finding a hosted match on the local network: the joining computer calls
// out on the game's port to every broadcast address it has; a host that
// waits for a player answers from its own game port, so the answer's sender
// is the match's address. Only these exact few bytes are asked and answered.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "play.h"
#include "transport.h"

// Two ways of reaching a game port share the call text below. The search broadcasts it from a
// socket that lives for one blocking call, and takes the match's address from whoever answers
// correctly. The probe sends it to one known address and looks only for the system's report that
// nothing listens there; its socket stays in the caller's record from NET_ProbeStart to
// NET_ProbeStop, with NET_ProbeRefused polled in between.
static const char LOOKING[] = "HARKWIN LOOKING FOR A MATCH 1";
static const char HOSTING[] = "HARKWIN HOSTS A MATCH 1";
static constexpr Uint32 SEARCH_MS = 2000;
static constexpr Uint32 CALL_EVERY_MS = 400;

// ENet's intercept hook, run on each raw datagram before ENet reads it: 0 leaves the datagram to
// ENet, 1 says it was dealt with here.
int ENET_CALLBACK NET_AnswerDiscovery(ENetHost *host, ENetEvent *)
{
    if (host->receivedDataLength != sizeof LOOKING - 1 || memcmp(host->receivedData, LOOKING, sizeof LOOKING - 1) != 0)
        return 0;
    ENetBuffer answer;
    answer.data = const_cast<char *>(HOSTING);
    answer.dataLength = sizeof HOSTING - 1;
    enet_socket_send(host->socket, &host->receivedAddress, &answer, 1);
    return 1;
}

// Calls out once to the general broadcast address and to each interface's
// own (the general one leaves only by the default route).
static void NET_CallOut(ENetSocket s, Uint16 port)
{
    ENetBuffer call;
    call.data = const_cast<char *>(LOOKING);
    call.dataLength = sizeof LOOKING - 1;
    ENetAddress to{ENET_HOST_BROADCAST, port};
    enet_socket_send(s, &to, &call, 1);
    ifaddrs *all;
    if (getifaddrs(&all) != 0)
        return;
    for (const ifaddrs *i = all; i; i = i->ifa_next) {
        // On Linux ifa_broadaddr shares its storage with a point-to-point link's peer address, so
        // IFF_BROADCAST has to be checked too.
        if (!i->ifa_broadaddr || i->ifa_broadaddr->sa_family != AF_INET || !(i->ifa_flags & IFF_BROADCAST) ||
            !(i->ifa_flags & IFF_UP))
            continue;
        to.host = reinterpret_cast<const sockaddr_in *>(i->ifa_broadaddr)->sin_addr.s_addr;
        enet_socket_send(s, &to, &call, 1);
    }
    freeifaddrs(all);
}

// Blocks for about two seconds at most. `found` is overwritten by every datagram that arrives, so
// it means something only when 1 is returned.
int NET_FindHost(Uint16 port, ENetAddress *found)
{
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL)
        return 0;
    enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1);
    ENetAddress any{ENET_HOST_ANY, 0};
    int ok = enet_socket_bind(s, &any) == 0;
    Uint64 start = PLAY_NowNs(), lastCall = 0;
    int answered = 0;
    while (ok && !answered && PLAY_NowNs() - start < SEARCH_MS * 1000000ULL) {
        if (!lastCall || PLAY_NowNs() - lastCall >= CALL_EVERY_MS * 1000000ULL) {
            NET_CallOut(s, port);
            lastCall = PLAY_NowNs();
        }
        // enet_socket_wait replaces this mask with what happened, so it is set again each round.
        // The 50 ms limit lets the loop get back to its deadline and the next call.
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        if (enet_socket_wait(s, &wait, 50) != 0 || !(wait & ENET_SOCKET_WAIT_RECEIVE))
            continue;
        char reply[64];
        ENetBuffer buf;
        buf.data = reply;
        buf.dataLength = sizeof reply;
        int n = enet_socket_receive(s, found, &buf, 1);
        // The exact length, 23 bytes, is compared first: it rules out errors and empty receives
        // before memcmp looks at the buffer.
        answered = n == static_cast<int>(sizeof HOSTING - 1) && !memcmp(reply, HOSTING, sizeof HOSTING - 1);
    }
    enet_socket_destroy(s);
    return answered;
}

// Connecting a UDP socket sends nothing, but makes the kernel report a closed port at the other
// end as an error on this socket.
int NET_ProbeStart(netProbe_t *p, const ENetAddress *to)
{
    p->socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    p->lastCallNs = 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = to->host;
    address.sin_port = htons(to->port);
    if (p->socket >= 0 && connect(p->socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return 1;
    NET_ProbeStop(p);
    return 0;
}

int NET_ProbeRefused(netProbe_t *p)
{
    if (p->socket < 0)
        return 0;
    if (!p->lastCallNs || PLAY_NowNs() - p->lastCallNs >= CALL_EVERY_MS * 1000000ULL) {
        send(p->socket, LOOKING, sizeof LOOKING - 1, 0);
        p->lastCallNs = PLAY_NowNs();
    }
    char reply[64];
    // Answers are read and thrown away until recv fails; that last error decides. With nothing
    // waiting it is EAGAIN, so silence counts as not refused.
    while (recv(p->socket, reply, sizeof reply, 0) >= 0) {
    }
    return errno == ECONNREFUSED;
}

// The -1 left behind makes a second stop do nothing and NET_ProbeRefused return 0.
void NET_ProbeStop(netProbe_t *p)
{
    if (p->socket >= 0)
        close(p->socket);
    p->socket = -1;
}

void NET_LocalAddresses(char *out, size_t len)
{
    // Stays as the text when no address is found; the first one found overwrites it, since `used`
    // is still 0.
    snprintf(out, len, "no network address but this computer's own");
    ifaddrs *all;
    if (getifaddrs(&all) != 0)
        return;
    size_t used = 0;
    for (const ifaddrs *i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) ||
            !(i->ifa_flags & IFF_UP))
            continue;
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr, ip, sizeof ip);
        int n = snprintf(out + used, len - used, "%s%s", used ? ", " : "", ip);
        // Stopping here keeps `used` below `len`, so that `len - used` cannot wrap round.
        if (n < 0 || static_cast<size_t>(n) >= len - used)
            break;
        used += static_cast<size_t>(n);
    }
    freeifaddrs(all);
}
