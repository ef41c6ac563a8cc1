// Meeting the other player (see meet.h): the meeting server's requests,
// libnice's agent, and the bridge between ENet and the path ICE chose.
#include "meet.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netdb.h>
#include <netinet/in.h>
#include <nice/agent.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online.h"
#include "wire.h"

static constexpr int ANSWER_WAIT_MS = 500;  // for one request to the meeting server
static constexpr int ASKS = 8;              // tries before the server counts as silent
static constexpr int GATHER_MS = 5000;
static constexpr int CONNECT_MS = 15000;  // ICE's checks, once both sides know each other
static constexpr guint POLL_EVERY_MS = 500;
static constexpr int CLOSE_MS = 500;
static constexpr guint COMPONENT = 1;

struct meet_t {
    bool active;
    bool hosting;
    int signal;  // the socket to the meeting server
    sockaddr_in server;
    char serverText[300];
    uint32_t seq;
    uint64_t code;
    uint8_t token[WIRE_TOKEN];
    wireTurn_t turn;
    char turnIp[INET_ADDRSTRLEN];
    uint16_t turnPort;

    GMainContext *context;
    GThread *thread;
    NiceAgent *agent;
    guint stream;
    bool gathered;
    bool closed;       // the agent let go of the relay
    guint state;       // the component's, NICE_COMPONENT_STATE_
    bool peerSet;      // the other side's ICE is in
    gint64 connectBy;  // monotonic µs: ICE gives up then

    int bridge;  // the loopback socket ENet talks to
    sockaddr_in enet;
    bool enetKnown;

    std::atomic<bool> stopping;  // the thread ends
    std::atomic<bool> failed;
    char why[300];
};

static meet_t meet;

static void MEET_Fail(const char *why)
{
    if (meet.failed.load())
        return;
    snprintf(meet.why, sizeof meet.why, "%s", why);
    meet.failed.store(true);
}

// ===========================================================================
// The meeting server
// ===========================================================================

// An IPv4 address for `host`:`port`; false when there is none.
static bool MEET_Resolve(const char *host, uint16_t port, sockaddr_in *out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    char portText[8];
    snprintf(portText, sizeof portText, "%u", port);
    if (getaddrinfo(host, portText, &hints, &found) != 0 || !found)
        return false;
    memcpy(out, found->ai_addr, sizeof *out);
    freeaddrinfo(found);
    return true;
}

static bool MEET_OpenSignal(const char *server, uint16_t port, char *why, size_t whyLen)
{
    snprintf(meet.serverText, sizeof meet.serverText, "%s, port %u", server, port);
    if (!MEET_Resolve(server, port, &meet.server)) {
        snprintf(why, whyLen, "Cannot find the meeting server \"%s\".", server);
        return false;
    }
    meet.signal = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (meet.signal < 0 ||
        connect(meet.signal, reinterpret_cast<const sockaddr *>(&meet.server), sizeof meet.server) != 0) {
        snprintf(why, whyLen, "Cannot reach the meeting server at %s.", meet.serverText);
        return false;
    }
    return true;
}

static void MEET_Send(wireMsg_t *m)
{
    m->seq = ++meet.seq;
    uint8_t bytes[WIRE_MAX_DATAGRAM];
    size_t n = WIRE_Encode(m, bytes, sizeof bytes);
    if (n)
        send(meet.signal, bytes, n, 0);
}

// The server's answer to the request last sent, if one has come: true.
static bool MEET_TakeAnswer(wireMsg_t *answer)
{
    uint8_t bytes[WIRE_MAX_DATAGRAM + 1];
    for (;;) {
        ssize_t n = recv(meet.signal, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n < 0)
            return false;
        if (WIRE_Decode(bytes, static_cast<size_t>(n), answer) && answer->seq == meet.seq)
            return true;
    }
}

// Asks the server, again while it does not answer; false and `why` when
// it never does.
static bool MEET_Ask(wireMsg_t *request, wireMsg_t *answer, char *why, size_t whyLen)
{
    for (int i = 0; i < ASKS; i++) {
        MEET_Send(request);
        pollfd p{meet.signal, POLLIN, 0};
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (spent >= ANSWER_WAIT_MS || poll(&p, 1, static_cast<int>(ANSWER_WAIT_MS - spent)) <= 0)
                break;
            if (MEET_TakeAnswer(answer))
                return true;
        }
    }
    snprintf(why, whyLen, "The meeting server at %s does not answer.", meet.serverText);
    return false;
}

// A request that needs the server's cookie for this address (REGISTER,
// JOIN): asks for one first. false and `why` when there is no answer or a
// refusal.
static bool MEET_AskWithCookie(wireMsg_t *request, uint8_t expected, wireMsg_t *answer, char *why, size_t whyLen)
{
    wireMsg_t hello{};
    hello.type = WIRE_HELLO;
    if (!MEET_Ask(&hello, answer, why, whyLen))
        return false;
    request->cookie = answer->cookie;
    if (answer->type != WIRE_COOKIE) {
        snprintf(why, whyLen, "The meeting server refused.");
        return false;
    }
    if (!MEET_Ask(request, answer, why, whyLen))
        return false;
    if (answer->type == WIRE_REFUSED) {
        snprintf(why, whyLen, "Cannot meet: %s.", WIRE_ReasonText(answer->reason));
        return false;
    }
    return answer->type == expected;
}

// This match's relay, as the server named it.
static bool MEET_TakeTurn(const wireTurn_t *turn, char *why, size_t whyLen)
{
    meet.turn = *turn;
    char host[WIRE_MAX_TURN_TEXT + 1];
    snprintf(host, sizeof host, "%s", turn->address);
    char *colon = strrchr(host, ':');
    sockaddr_in a;
    if (colon)
        *colon = 0;
    if (!colon || !MEET_Resolve(host, static_cast<uint16_t>(atoi(colon + 1)), &a)) {
        snprintf(why, whyLen, "Cannot find the relay \"%s\" that the meeting server named.", turn->address);
        return false;
    }
    inet_ntop(AF_INET, &a.sin_addr, meet.turnIp, sizeof meet.turnIp);
    meet.turnPort = ntohs(a.sin_port);
    return true;
}

// ===========================================================================
// ICE
// ===========================================================================

static void MEET_GatheringDone(NiceAgent *, guint, gpointer)
{
    meet.gathered = true;
}

static void MEET_Say(const char *line)
{
    fprintf(stderr, "harkwin-match: %s\n", line);
}

// The path ICE chose: said once, as "direct" or "relayed".
static void MEET_SayPath(void)
{
    NiceCandidate *local = nullptr, *remote = nullptr;
    if (!nice_agent_get_selected_pair(meet.agent, meet.stream, COMPONENT, &local, &remote))
        return;
    bool relayed = local->type == NICE_CANDIDATE_TYPE_RELAYED || remote->type == NICE_CANDIDATE_TYPE_RELAYED;
    MEET_Say(relayed ? "connection to the other player: relayed" : "connection to the other player: direct");
}

// ICE has a working pair: the match's datagrams may go (the nominated pair,
// once ready, may still replace it).
static bool MEET_Usable(void)
{
    return meet.state == NICE_COMPONENT_STATE_CONNECTED || meet.state == NICE_COMPONENT_STATE_READY;
}

static void MEET_StateChanged(NiceAgent *, guint, guint, guint state, gpointer)
{
    guint was = meet.state;
    meet.state = state;
    if (state == NICE_COMPONENT_STATE_READY && was != NICE_COMPONENT_STATE_READY)
        MEET_SayPath();
    if (state == NICE_COMPONENT_STATE_FAILED && meet.peerSet)
        MEET_Fail("No way through to the other player: neither directly nor through the relay.");
}

// A datagram from the other player: to ENet.
static void MEET_FromPeer(NiceAgent *, guint, guint, guint len, gchar *buf, gpointer)
{
    if (meet.enetKnown)
        sendto(meet.bridge, buf, len, 0, reinterpret_cast<const sockaddr *>(&meet.enet), sizeof meet.enet);
}

// A datagram from ENet: to the other player. The joining side's ENet is
// known by its first datagram; only that socket on this computer's
// loopback counts.
static gboolean MEET_FromEnet(gint fd, GIOCondition, gpointer)
{
    uint8_t bytes[2048];
    for (;;) {
        sockaddr_in from;
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(fd, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0)
            return G_SOURCE_CONTINUE;
        if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        if (!meet.enetKnown) {
            meet.enet = from;
            meet.enetKnown = true;
        } else if (from.sin_port != meet.enet.sin_port) {
            continue;  // not the match's ENet socket (another program here)
        }
        if (MEET_Usable())
            nice_agent_send(meet.agent, meet.stream, COMPONENT, static_cast<guint>(n),
                            reinterpret_cast<gchar *>(bytes));
    }
}

static void MEET_Connect(gpointer instance, const char *signal, GCallback handler)
{
    g_signal_connect_data(instance, signal, handler, nullptr, nullptr, static_cast<GConnectFlags>(0));
}

// Runs the meeting's loop in this thread until `done` answers true or `ms`
// pass; true when `done` did.
static bool MEET_RunUntil(bool (*done)(void), int ms)
{
    gint64 until = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() >= until)
            return false;
        g_main_context_iteration(meet.context, FALSE);
        g_usleep(1000);
    }
    return true;
}

static void MEET_Closed(GObject *, GAsyncResult *, gpointer)
{
    meet.closed = true;
}

static bool MEET_IsClosed(void)
{
    return meet.closed;
}

static bool MEET_Gathered(void)
{
    return meet.gathered;
}

// The agent, with the relay's credentials, and this computer's candidates
// gathered: false and `why` when there is no relay candidate (the relay is
// down or refused the credentials), since without one some pairs of
// routers never meet.
static bool MEET_Gather(wireIce_t *local, char *why, size_t whyLen)
{
    meet.context = g_main_context_new();
    meet.agent = nice_agent_new_full(meet.context, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_REGULAR_NOMINATION);
    // No STUN server of its own: the relay's answer to the allocation also
    // names the address this computer's router shows (the server-reflexive
    // candidate), and a separate STUN request to the same port only waits
    // out its retransmissions.
    g_object_set(meet.agent, "controlling-mode", meet.hosting ? TRUE : FALSE, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
    meet.stream = nice_agent_add_stream(meet.agent, 1);
    nice_agent_set_relay_info(meet.agent, meet.stream, COMPONENT, meet.turnIp, meet.turnPort, meet.turn.username,
                              meet.turn.password, NICE_RELAY_TYPE_TURN_UDP);
    MEET_Connect(meet.agent, "candidate-gathering-done", reinterpret_cast<GCallback>(MEET_GatheringDone));
    MEET_Connect(meet.agent, "component-state-changed", reinterpret_cast<GCallback>(MEET_StateChanged));
    nice_agent_attach_recv(meet.agent, meet.stream, COMPONENT, meet.context, MEET_FromPeer, nullptr);
    if (!nice_agent_gather_candidates(meet.agent, meet.stream) || !MEET_RunUntil(MEET_Gathered, GATHER_MS)) {
        snprintf(why, whyLen, "This computer's network addresses could not be gathered.");
        return false;
    }

    memset(local, 0, sizeof *local);
    gchar *ufrag = nullptr, *pwd = nullptr;
    nice_agent_get_local_credentials(meet.agent, meet.stream, &ufrag, &pwd);
    snprintf(local->ufrag, sizeof local->ufrag, "%s", ufrag);
    snprintf(local->pwd, sizeof local->pwd, "%s", pwd);
    g_free(ufrag);
    g_free(pwd);
    bool relayed = false;
    GSList *candidates = nice_agent_get_local_candidates(meet.agent, meet.stream, COMPONENT);
    for (GSList *i = candidates; i; i = i->next) {
        const NiceCandidate *c = static_cast<const NiceCandidate *>(i->data);
        wireCandidate_t *w = &local->candidates[local->count];
        if (local->count == WIRE_MAX_CANDIDATES || c->transport != NICE_CANDIDATE_TRANSPORT_UDP ||
            nice_address_ip_version(&c->addr) != 4 || c->type == NICE_CANDIDATE_TYPE_PEER_REFLEXIVE)
            continue;
        w->kind = c->type == NICE_CANDIDATE_TYPE_HOST               ? WIRE_HOST
                  : c->type == NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE ? WIRE_SERVER_REFLEXIVE
                                                                    : WIRE_RELAYED;
        w->address = ntohl(c->addr.s.ip4.sin_addr.s_addr);
        w->port = static_cast<uint16_t>(nice_address_get_port(&c->addr));
        w->priority = c->priority;
        snprintf(w->foundation, sizeof w->foundation, "%s", c->foundation);
        relayed = relayed || w->kind == WIRE_RELAYED;
        local->count++;
    }
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    if (!relayed) {
        snprintf(why, whyLen, "The relay at %s does not answer (or refused this match).", meet.turn.address);
        return false;
    }
    return true;
}

// The other side's credentials and candidates: ICE's checks start.
static void MEET_SetPeer(const wireIce_t *ice)
{
    nice_agent_set_remote_credentials(meet.agent, meet.stream, ice->ufrag, ice->pwd);
    GSList *list = nullptr;
    for (int i = 0; i < ice->count; i++) {
        const wireCandidate_t *w = &ice->candidates[i];
        NiceCandidate *c = nice_candidate_new(w->kind == WIRE_HOST               ? NICE_CANDIDATE_TYPE_HOST
                                              : w->kind == WIRE_SERVER_REFLEXIVE ? NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE
                                                                                 : NICE_CANDIDATE_TYPE_RELAYED);
        c->stream_id = meet.stream;
        c->component_id = COMPONENT;
        c->transport = NICE_CANDIDATE_TRANSPORT_UDP;
        nice_address_set_ipv4(&c->addr, w->address);
        nice_address_set_port(&c->addr, w->port);
        c->priority = w->priority;
        g_strlcpy(c->foundation, w->foundation, sizeof c->foundation);
        list = g_slist_append(list, c);
    }
    nice_agent_set_remote_candidates(meet.agent, meet.stream, COMPONENT, list);
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    meet.peerSet = true;
    meet.connectBy = g_get_monotonic_time() + static_cast<gint64>(CONNECT_MS) * 1000;
}

static bool MEET_Settled(void)
{
    return MEET_Usable() || meet.failed.load();
}

// ===========================================================================
// The bridge and the meeting's thread
// ===========================================================================

// A source on the meeting's context: `fd` readable, or every `ms`.
static void MEET_Watch(int fd, guint ms, GSourceFunc callback)
{
    GSource *s = fd >= 0 ? g_unix_fd_source_new(fd, G_IO_IN) : g_timeout_source_new(ms);
    g_source_set_callback(s, callback, nullptr, nullptr);
    g_source_attach(s, meet.context);
    g_source_unref(s);
}

static bool MEET_OpenBridge(uint16_t *port)
{
    meet.bridge = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (meet.bridge < 0 || bind(meet.bridge, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(meet.bridge, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return false;
    *port = ntohs(a.sin_port);
    MEET_Watch(meet.bridge, 0, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)(void)>(MEET_FromEnet)));
    return true;
}

// Hosting: the server's answers, as they come: the other player's ICE
// starts the checks; a refusal means the code expired.
static gboolean MEET_FromServer(gint, GIOCondition, gpointer)
{
    wireMsg_t answer;
    while (!meet.peerSet && !meet.failed.load() && MEET_TakeAnswer(&answer)) {
        if (answer.type == WIRE_PEER)
            MEET_SetPeer(&answer.ice);
        else if (answer.type == WIRE_REFUSED)
            MEET_Fail("The match code expired: nobody joined in time.");
    }
    return meet.peerSet || meet.failed.load() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Hosting: asks the server for the other player's ICE until it is there;
// then watches ICE's deadline.
static gboolean MEET_Poll(gpointer)
{
    if (meet.failed.load())
        return G_SOURCE_REMOVE;
    if (meet.peerSet) {
        if (!MEET_Usable() && g_get_monotonic_time() > meet.connectBy)
            MEET_Fail("No way through to the other player: neither directly nor through the relay.");
        return MEET_Usable() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    wireMsg_t poll{};
    poll.type = WIRE_POLL;
    poll.code = meet.code;
    memcpy(poll.token, meet.token, WIRE_TOKEN);
    MEET_Send(&poll);
    return G_SOURCE_CONTINUE;
}

static gpointer MEET_Thread(gpointer)
{
    g_main_context_push_thread_default(meet.context);
    while (!meet.stopping.load())
        g_main_context_iteration(meet.context, TRUE);
    g_main_context_pop_thread_default(meet.context);
    return nullptr;
}

static void MEET_StartThread(void)
{
    meet.thread = g_thread_new("meeting", MEET_Thread, nullptr);
}

// ===========================================================================
// Hosting and joining
// ===========================================================================

static void MEET_Begin(bool hosting)
{
    MEET_End();
    meet.active = true;
    meet.hosting = hosting;
    meet.signal = -1;
    meet.bridge = -1;
    meet.state = NICE_COMPONENT_STATE_DISCONNECTED;
}

bool MEET_Host(const char *server, uint16_t port, uint16_t enetPort, char *code, size_t codeLen, char *why,
               size_t whyLen)
{
    MEET_Begin(true);
    wireMsg_t request{}, answer;
    request.type = WIRE_REGISTER;
    if (!MEET_OpenSignal(server, port, why, whyLen) ||
        !MEET_AskWithCookie(&request, WIRE_REGISTERED, &answer, why, whyLen) ||
        !MEET_TakeTurn(&answer.turn, why, whyLen))
        return false;
    meet.code = answer.code;
    memcpy(meet.token, answer.token, WIRE_TOKEN);
    wireMsg_t offer{};
    offer.type = WIRE_OFFER;
    offer.code = meet.code;
    memcpy(offer.token, meet.token, WIRE_TOKEN);
    uint16_t bridgePort;
    if (!MEET_Gather(&offer.ice, why, whyLen) || !MEET_Ask(&offer, &answer, why, whyLen))
        return false;
    if (answer.type != WIRE_OK || !MEET_OpenBridge(&bridgePort)) {
        snprintf(why, whyLen, "The meeting server refused this match.");
        return false;
    }
    meet.enet.sin_family = AF_INET;
    meet.enet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    meet.enet.sin_port = htons(enetPort);
    meet.enetKnown = true;
    char text[WIRE_CODE_TEXT];
    WIRE_FormatCode(meet.code, text);
    snprintf(code, codeLen, "%s", text);
    MEET_Watch(-1, POLL_EVERY_MS, MEET_Poll);
    MEET_Watch(meet.signal, 0, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)(void)>(MEET_FromServer)));
    MEET_StartThread();
    return true;
}

bool MEET_Join(const char *server, uint16_t port, const char *code, uint16_t *bridgePort, char *why, size_t whyLen)
{
    MEET_Begin(false);
    wireMsg_t request{}, joined;
    request.type = WIRE_JOIN;
    if (!WIRE_ParseCode(code, &request.code)) {
        snprintf(why, whyLen, "\"%s\" is not a match code (eight letters and digits as 7KQM+4TXR).", code);
        return false;
    }
    if (!MEET_OpenSignal(server, port, why, whyLen) ||
        !MEET_AskWithCookie(&request, WIRE_JOINED, &joined, why, whyLen) || !MEET_TakeTurn(&joined.turn, why, whyLen))
        return false;
    wireMsg_t answer{}, ok;
    answer.type = WIRE_ANSWER;
    answer.code = request.code;
    memcpy(answer.token, joined.token, WIRE_TOKEN);
    if (!MEET_Gather(&answer.ice, why, whyLen) || !MEET_Ask(&answer, &ok, why, whyLen))
        return false;
    MEET_SetPeer(&joined.ice);
    if (!MEET_RunUntil(MEET_Settled, CONNECT_MS) || meet.failed.load()) {
        snprintf(why, whyLen, "No way through to the other player: neither directly nor through the relay.");
        return false;
    }
    if (!MEET_OpenBridge(bridgePort)) {
        snprintf(why, whyLen, "No loopback port for the match.");
        return false;
    }
    MEET_StartThread();
    return true;
}

bool MEET_MeantAsCode(const char *text)
{
    return strchr(text, '+') != nullptr;
}

bool MEET_Prepare(const char *server, uint16_t port, const char *code, netConfig_t *config, char *why, size_t whyLen)
{
    static char caption[40];
    if (code) {
        uint16_t bridge;
        if (!MEET_Join(server, port, code, &bridge, why, whyLen))
            return false;
        snprintf(config->address, sizeof config->address, "127.0.0.1");
        config->port = bridge;
        snprintf(caption, sizeof caption, "match code: %s", code);
        config->meetingCaption = caption;
        return true;
    }
    char text[WIRE_CODE_TEXT];
    if (!MEET_Host(server, port, config->port, text, sizeof text, why, whyLen))
        return false;
    snprintf(caption, sizeof caption, "match code: %s", text);
    printf("%s\n", caption);
    fflush(stdout);
    config->meetingCaption = caption;
    config->meetingFailed = MEET_Failed;
    return true;
}

bool MEET_Failed(char *why, size_t whyLen)
{
    if (!meet.active || !meet.failed.load())
        return false;
    snprintf(why, whyLen, "%s", meet.why);
    return true;
}

void MEET_End(void)
{
    if (meet.thread) {
        meet.stopping.store(true);
        g_main_context_wakeup(meet.context);
        g_thread_join(meet.thread);
    }
    if (meet.agent) {
        // Lets the relay go at once (its allocations, refreshed until then),
        // rather than when they time out.
        nice_agent_close_async(meet.agent, MEET_Closed, nullptr);
        MEET_RunUntil(MEET_IsClosed, CLOSE_MS);
        g_object_unref(meet.agent);
    }
    if (meet.context)
        g_main_context_unref(meet.context);
    if (meet.signal >= 0 && meet.active)
        close(meet.signal);
    if (meet.bridge >= 0 && meet.active)
        close(meet.bridge);
    meet.active = false;
    meet.thread = nullptr;
    meet.agent = nullptr;
    meet.context = nullptr;
    meet.signal = -1;
    meet.bridge = -1;
    meet.gathered = false;
    meet.closed = false;
    meet.peerSet = false;
    meet.enetKnown = false;
    meet.failed.store(false);
    meet.stopping.store(false);
}
