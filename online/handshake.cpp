// The handshake of online play (see handshake.h).
#include "handshake.h"

#include <enet/enet.h>

#include <cstring>

static void NETH_Identity(netIdentity_t *id)
{
    id->protocol = NET_PROTOCOL;
    snprintf(id->version, sizeof id->version, "%s", GAME_VERSION);
    matchSetup_t here;
    MATCH_TakeSetup(&here);
    id->geometry = here.geometry;
}

// 0 when the two games can play together; otherwise what differs.
static int NETH_Differs(const netIdentity_t *theirs, char *why, size_t len)
{
    netIdentity_t mine;
    NETH_Identity(&mine);
    char geometry[128];
    if (theirs->protocol != mine.protocol)
        snprintf(why, len, "the games speak different online protocols (here %u, there %u)", mine.protocol,
                 theirs->protocol);
    else if (strcmp(theirs->version, mine.version) != 0)
        snprintf(why, len, "Harkwin versions differ: here %s, there %s", mine.version, theirs->version);
    else if (MATCH_CompareGeometry(&mine.geometry, &theirs->geometry, geometry, sizeof geometry))
        snprintf(why, len, "the data files differ: %s", geometry);
    else
        return 0;
    return 1;
}

static void NETH_Refuse(netHandshake_t *h, const char *why)
{
    byteBuffer_t b{};
    NETP_Refuse(&b, why);
    NETT_Reply(h->transport, &b);
}

// Hosting: what the host says on screen, in its message log and on the
// terminal when it turned a computer away.
static void NETH_Say(netHandshake_t *h)
{
    COM_Output(h->why);
    fprintf(stderr, "%s: %s\n", MATCH_programName, h->why);
}

static void NETH_SayTurnedAway(netHandshake_t *h, const ENetAddress *who, const char *why)
{
    char ip[64] = "?";
    enet_address_get_host_ip(who, ip, sizeof ip);
    snprintf(h->why, sizeof h->why, "A computer at %s was turned away: %s.", ip, why);
    NETH_Say(h);
}

void NETH_Start(netHandshake_t *h, netTransport_t *t)
{
    h->transport = t;
    h->stage = NETH_WAITING;
    h->connected = 0;
    h->why[0] = '\0';
}

// Hosting: a player whose game can play with this one is welcomed; any
// other is told why not and let go, and the host waits on.
static void NETH_TakeHello(netHandshake_t *h, const netIdentity_t *theirs)
{
    char why[NET_MAX_REASON + 1];
    if (!NETH_Differs(theirs, why, sizeof why)) {
        matchSetup_t setup;
        MATCH_TakeSetup(&setup);
        netIdentity_t me;
        NETH_Identity(&me);
        byteBuffer_t b{};
        NETP_Welcome(&b, &me, &setup);
        NETT_Reply(h->transport, &b);
        NETT_Choose(h->transport);
        h->stage = NETH_AGREED;
        return;
    }
    NETH_Refuse(h, why);
    snprintf(h->why, sizeof h->why, "A player could not join: %s", why);
    NETH_Say(h);
    NETT_LetGo(h->transport);
}

// Hosting: a hello that cannot be read is answered with why, and its sender
// let go; anything else before a hello is let be until the time for one
// runs out.
void NETH_HostEvent(void *ctx, netEvent_t event, const Uint8 *data, size_t len)
{
    auto *h = static_cast<netHandshake_t *>(ctx);
    if (event != NETT_RECEIVED || h->stage != NETH_WAITING)
        return;
    if (NETP_Decode(data, len, &h->packet)) {
        if (h->packet.type == NETP_HELLO)
            NETH_TakeHello(h, &h->packet.identity);
        return;
    }
    if (len == 0 || data[0] != NETP_HELLO)
        return;
    NETH_Refuse(h, "its hello could not be read");
    NETH_SayTurnedAway(h, &h->transport->speaking->address, "its hello could not be read");
    NETT_LetGo(h->transport);
}

void NETH_TurnAwaySilent(netHandshake_t *h)
{
    ENetAddress who;
    char why[80];
    snprintf(why, sizeof why, "it did not say who it is within %u seconds", NETH_HELLO_MS / 1000);
    while (h->stage == NETH_WAITING && NETT_TurnAwayLingering(h->transport, NETH_HELLO_MS, &who))
        NETH_SayTurnedAway(h, &who, why);
}

static void NETH_SayHello(netHandshake_t *h)
{
    netIdentity_t me;
    NETH_Identity(&me);
    byteBuffer_t b{};
    NETP_Hello(&b, &me);
    NETT_SendReliable(h->transport, &b);
    h->stage = NETH_CONNECTED;
    h->connected = 1;
}

// Joining: the host's answer to the hello. Its first inputs may overtake its
// welcome; they are sent again until acknowledged, so they are let go here.
static void NETH_TakeAnswer(netHandshake_t *h, const netPacket_t *p)
{
    if (p->type == NETP_REFUSE) {
        snprintf(h->why, sizeof h->why, "The host refused: %s", p->reason);
        h->stage = NETH_REFUSED;
    } else if (p->type == NETP_WELCOME) {
        char differs[NET_MAX_REASON + 1];
        if (NETH_Differs(&p->identity, differs, sizeof differs)) {
            NETH_Refuse(h, differs);
            snprintf(h->why, sizeof h->why, "Cannot join: %s", differs);
            h->stage = NETH_REFUSED;
            return;
        }
        h->setup = p->setup;
        h->stage = NETH_AGREED;
    }
}

void NETH_JoinEvent(void *ctx, netEvent_t event, const Uint8 *data, size_t len)
{
    auto *h = static_cast<netHandshake_t *>(ctx);
    if (event == NETT_CONNECTED && h->stage == NETH_WAITING)
        NETH_SayHello(h);
    else if (event == NETT_RECEIVED && h->stage == NETH_CONNECTED && NETP_Decode(data, len, &h->packet))
        NETH_TakeAnswer(h, &h->packet);
    else if (event == NETT_GONE && (h->stage == NETH_WAITING || h->stage == NETH_CONNECTED))
        h->stage = NETH_GONE;
}
