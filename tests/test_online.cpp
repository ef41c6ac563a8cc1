// Online play between two processes on this computer: rollback and
// lockstep over a relay that delays, shuffles and loses packets; console
// lines and pauses at the same frame on both sides; a side killed outright;
// a forced desync; games that cannot play together; strangers' packets.
// Every side's recording is verified afterwards.
#include "harness.h"
#include "launch.h"
#include "match.h"
#include "online.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A program running in the background with its output in files.
struct process_t {
    pid_t pid = -1;
    std::string out, err;

    // Waits for the end (the programs end by themselves): the exit status,
    // or 128 + the signal.
    int Wait()
    {
        int status = WaitForExit(pid);
        pid = -1;
        return status;
    }
};

process_t Launch(const std::string &exe, const std::vector<std::string> &args, const std::string &dir,
                 const std::string &name)
{
    launch_t child{exe, args, dir, {}};
    child.out = dir + "/" + name + ".out";
    child.err = dir + "/" + name + ".err";
    return process_t{Launch(child), child.out, child.err};
}

// The numbers of an online_peer's last line ("name number ..."), by name.
struct peerReport_t {
    long frames = -1, desync = -2, delay = -1, status = -1, again = -1, longest = -1;
    double seconds = 0, waited = 0;
};

peerReport_t Report(const process_t &p)
{
    peerReport_t r;
    std::istringstream text(ReadFile(p.out));
    std::string name;
    double value;
    const struct {
        const char *name;
        long *whole;
        double *real;
    } fields[] = {{"frames", &r.frames, nullptr},   {"desync", &r.desync, nullptr}, {"delay", &r.delay, nullptr},
                  {"status", &r.status, nullptr},   {"again", &r.again, nullptr},   {"longest", &r.longest, nullptr},
                  {"seconds", nullptr, &r.seconds}, {"waited", nullptr, &r.waited}};
    while (text >> name >> value) {
        for (const auto &f : fields) {
            if (name != f.name)
                continue;
            if (f.whole)
                *f.whole = static_cast<long>(value);
            else
                *f.real = value;
        }
    }
    return r;
}

// Every frame's input and checksum of a recording.
struct recorded_t {
    std::vector<frameInput_t> frames;
    std::vector<Uint64> checksums;
};

recorded_t ReadRecording(const std::string &path)
{
    recorded_t r;
    recReader_t reader;
    matchSetup_t setup;
    if (!REC_Open(&reader, path.c_str(), &setup))
        return r;
    frameInput_t in;
    Uint64 checksum;
    while (REC_ReadFrame(&reader, &in, &checksum) == REC_FRAME) {
        r.frames.push_back(in);
        r.checksums.push_back(checksum);
    }
    REC_Close(&reader);
    return r;
}

// Ports of their own for each test, so tests side by side never meet.
Uint16 PortBase()
{
    return static_cast<Uint16>(33000 + (getpid() % 1000) * 4);
}

// This game's identity, as its data files give it.
netIdentity_t ThisGamesIdentity()
{
    netIdentity_t id{NET_PROTOCOL, "", {}};
    snprintf(id.version, sizeof id.version, "%s", GAME_VERSION);
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        if (!matchPictures[i].inData) {
            id.geometry.w[i] = SCREEN_WIDTH;
            id.geometry.h[i] = SCREEN_HEIGHT;
            continue;
        }
        SDL_Surface *s = SDL_LoadBMP((std::string(HARKWIN_SOURCE_DIR) + "/data/" + matchPictures[i].name).c_str());
        id.geometry.w[i] = static_cast<Uint16>(s ? s->w : 0);
        id.geometry.h[i] = static_cast<Uint16>(s ? s->h : 0);
        SDL_FreeSurface(s);
    }
    return id;
}

// A joining game of the test's own making, speaking ENet as the real one.
struct fakePeer_t {
    ENetHost *client = nullptr;
    ENetPeer *peer = nullptr;
    netPacket_t *answer = new netPacket_t;

    ~fakePeer_t()
    {
        if (client)
            enet_host_destroy(client);
        enet_deinitialize();
        delete answer;
    }

    // Connects to the host on `port`, says hello as `who` and waits for the
    // host's answer (welcome or refusal); false when none came.
    bool Join(Uint16 port, const netIdentity_t &who)
    {
        if (enet_initialize() != 0 || !(client = enet_host_create(nullptr, 1, 2, 0, 0)))
            return false;
        ENetAddress address{0, port};
        enet_address_set_host(&address, "127.0.0.1");
        peer = enet_host_connect(client, &address, 2, 0);
        for (int i = 0; i < 100; i++) {
            ENetEvent ev;
            if (enet_host_service(client, &ev, 50) <= 0)
                continue;
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                byteBuffer_t b{};
                NETP_Hello(&b, &who);
                enet_peer_send(peer, 0, enet_packet_create(b.bytes, b.used, ENET_PACKET_FLAG_RELIABLE));
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                bool ok = NETP_Decode(ev.packet->data, ev.packet->dataLength, answer) &&
                          (answer->type == NETP_WELCOME || answer->type == NETP_REFUSE);
                enet_packet_destroy(ev.packet);
                if (ok)
                    return true;
            }
        }
        return false;
    }

    // Sends `b` unsequenced, then takes (and drops) what comes for `ms`.
    void SendAndWait(const byteBuffer_t &b, Uint32 ms)
    {
        enet_peer_send(peer, 1, enet_packet_create(b.bytes, b.used, ENET_PACKET_FLAG_UNSEQUENCED));
        ENetEvent ev;
        if (enet_host_service(client, &ev, ms) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(ev.packet);
    }
};

class OnlineTest : public GameTest {
protected:
    std::vector<process_t *> running;

    void TearDown() override
    {
        for (process_t *p : running) {
            if (p->pid > 0) {
                kill(p->pid, SIGKILL);
                p->Wait();
            }
        }
        GameTest::TearDown();
    }

    process_t Peer(const std::vector<std::string> &args, const std::string &name)
    {
        return Launch(ONLINE_PEER_EXE, args, dir, name);
    }

    // The program verifies a recording: "N frames verified".
    std::string Verify(const std::string &file)
    {
        RunResult r = RunProgram(MATCH_EXE, {"--verify", file}, dir);
        return r.out + r.err;
    }

    static bool Appeared(const std::string &path, const std::string &text)
    {
        for (int i = 0; i < 600; i++) {
            if (ReadFile(path).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

}  // namespace

namespace {

// The ways of playing: rollback runs this computer's input at once and runs
// frames again when a guess of the other's was wrong; lockstep waits for
// both inputs, with a delay that grows with the round trip.
struct wayOfPlaying_t {
    const char *name;
    std::vector<std::string> switches;
    long minDelay, maxDelay;  // the input delay each side reports
    bool runsAgain;           // frames were run again
};

void PrintTo(const wayOfPlaying_t &way, std::ostream *out)
{
    *out << way.name;
}

const wayOfPlaying_t waysOfPlaying[] = {
    {"Rollback", {}, 0, 1, true},
    {"Lockstep", {"--lockstep"}, 3, 25, false},
};

class LossyNetworkTest : public OnlineTest, public ::testing::WithParamInterface<wayOfPlaying_t> {
protected:
    // The program's sync test over a recording: "N frames verified and run
    // again ...".
    std::string SyncTest(const std::string &file)
    {
        RunResult r = RunProgram(MATCH_EXE, {"--synctest", file}, dir);
        return r.out + r.err;
    }
};

}  // namespace

// 1,500 frames at a 100 ms round trip with 10 ms of jitter and 5 % loss each
// way. The host changes a variable in the console, the joining player holds
// the match with the console for a while; a stranger sprays packets at the
// host. Both sides record the very same match: the same inputs, lines and
// pauses at the same frames and the same checksum on every frame, and each
// recording verifies, also run again as rollback runs frames again.
TEST_P(LossyNetworkTest, BothAgreeOnEveryFrame)
{
    const wayOfPlaying_t &way = GetParam();
    Uint16 port = PortBase();
    const std::string frames = "1500";
    process_t relay =
        Launch(UDP_RELAY_EXE, {std::to_string(port + 1), std::to_string(port), "50", "10", "5", "20261216", "200"}, dir,
               "relay");
    running.push_back(&relay);
    std::vector<std::string> hostArgs{"--host",   std::to_string(port), "--frames", frames,
                                      "--record", "host.hkr",           "--line",   "300:playerSpeed 8",
                                      "--line",   "900:roundrestart"};
    std::vector<std::string> joinArgs{"--join",   "127.0.0.1:" + std::to_string(port + 1),
                                      "--frames", frames,
                                      "--record", "join.hkr",
                                      "--pause",  "500:560",
                                      "--line",   "700:cheats 1"};
    hostArgs.insert(hostArgs.end(), way.switches.begin(), way.switches.end());
    joinArgs.insert(joinArgs.end(), way.switches.begin(), way.switches.end());
    process_t host = Peer(hostArgs, "host");
    running.push_back(&host);
    ASSERT_TRUE(Appeared(host.err, "waiting for the other player"));
    process_t join = Peer(joinArgs, "join");
    running.push_back(&join);

    // Datagrams from an address that is not the peer: noise, a forged
    // input packet and a discovery call; none may change the match.
    int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string noises[] = {"HARKWIN LOOKING FOR A MATCH 1", std::string("I\0\0\0\0", 5), std::string(40, '\x7f'),
                                  "\x83\x20\x00\x01"};
    for (int i = 0; i < 100 && !HasEnded(join.pid); i++) {
        const std::string &n = noises[i % 4];
        sendto(stranger, n.data(), n.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(stranger);

    EXPECT_EQ(host.Wait(), 0) << ReadFile(host.err);
    EXPECT_EQ(join.Wait(), 0) << ReadFile(join.err);
    kill(relay.pid, SIGTERM);
    relay.Wait();
    peerReport_t h = Report(host), j = Report(join);
    EXPECT_EQ(h.frames, 1500);
    EXPECT_EQ(j.frames, 1500);
    EXPECT_EQ(h.desync, -1);
    EXPECT_EQ(j.desync, -1);
    for (const peerReport_t *side : {&h, &j}) {
        EXPECT_GE(side->delay, way.minDelay);
        EXPECT_LE(side->delay, way.maxDelay);
        EXPECT_EQ(side->again > 0, way.runsAgain) << side->again << " frames run again";
    }

    recorded_t hr = ReadRecording(dir + "/host.hkr"), jr = ReadRecording(dir + "/join.hkr");
    ASSERT_EQ(hr.frames.size(), 1500u);
    EXPECT_TRUE(hr.checksums == jr.checksums);
    EXPECT_TRUE(ReadFile(dir + "/host.hkr") == ReadFile(dir + "/join.hkr")) << "the two recordings differ";
    // The lines ran in the frame they were taken for, the pause held the
    // frames it was taken for, on both sides alike.
    EXPECT_STREQ(hr.frames[300].players[0].lines[0], "playerSpeed 8");
    EXPECT_STREQ(hr.frames[700].players[1].lines[0], "cheats 1");
    for (Uint32 f = 480; f < 580; f++)
        ASSERT_EQ(hr.frames[f].players[1].paused, f >= 500 && f < 560) << "frame " << f;
    EXPECT_EQ(Verify("host.hkr"), "1500 frames verified\n");
    EXPECT_EQ(Verify("join.hkr"), "1500 frames verified\n");
    EXPECT_EQ(SyncTest("host.hkr"), "1500 frames verified and run again from up to 10 frames back\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, LossyNetworkTest, ::testing::ValuesIn(waysOfPlaying),
                         [](const ::testing::TestParamInfo<wayOfPlaying_t> &info) { return info.param.name; });

// One side killed outright: the other tells of the lost connection and ends
// on its own within 6 seconds, its recording whole up to its last frame.
TEST_F(OnlineTest, KilledPeerEndsTheMatchWithALostConnection)
{
    Uint16 port = PortBase();
    process_t host = Peer({"--host", std::to_string(port), "--frames", "100000", "--record", "host.hkr"}, "host");
    running.push_back(&host);
    ASSERT_TRUE(Appeared(host.err, "waiting for the other player"));
    process_t join = Peer({"--join", "127.0.0.1:" + std::to_string(port), "--frames", "100000"}, "join");
    running.push_back(&join);
    for (int i = 0; i < 600 && ReadFile(dir + "/host.hkr").size() < 2000; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(join.pid, SIGKILL);
    join.Wait();
    auto killed = std::chrono::steady_clock::now();

    EXPECT_EQ(host.Wait(), 1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_LT(seconds, 6.0);
    EXPECT_NE(ReadFile(host.err).find("Connection lost: no word from the other player for 5 seconds."),
              std::string::npos);
    peerReport_t h = Report(host);
    EXPECT_GT(h.frames, 50);
    EXPECT_EQ(Verify("host.hkr"), std::to_string(h.frames) + " frames verified\n");
}

// A desync forced on one side only is found at its very frame, and both
// sides end there and say so; each recording is kept.
TEST_F(OnlineTest, DesyncIsReportedAtItsFrameOnBothSides)
{
    Uint16 port = PortBase();
    process_t host =
        Peer({"--host", std::to_string(port), "--frames", "600", "--record", "host.hkr", "--desync-at", "250"}, "host");
    running.push_back(&host);
    ASSERT_TRUE(Appeared(host.err, "waiting for the other player"));
    process_t join =
        Peer({"--join", "127.0.0.1:" + std::to_string(port), "--frames", "600", "--record", "join.hkr"}, "join");
    running.push_back(&join);
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_EQ(join.Wait(), 1);
    EXPECT_EQ(Report(host).desync, 250);
    EXPECT_EQ(Report(join).desync, 250);
    for (const process_t *p : {&host, &join})
        EXPECT_NE(ReadFile(p->err).find("went apart (a desync)"), std::string::npos);
    // The joining side ran the match as its inputs say; the host's own state
    // was pushed off at frame 250, which its recording shows.
    EXPECT_NE(Verify("join.hkr").find("frames verified"), std::string::npos);
    EXPECT_EQ(Verify("host.hkr"), "frame 250 differs from the recording\n");
}

// Data files of another geometry: the host refuses at the handshake and says
// why; the joining side tells why it could not join.
TEST_F(OnlineTest, OtherDataFilesAreRefusedOnBothSides)
{
    Uint16 port = PortBase();
    std::string other = dir + "/other";
    fs::create_directories(other);
    fs::copy(fs::path(HARKWIN_SOURCE_DIR) / "data", other + "/data", fs::copy_options::recursive);
    SDL_Surface *small = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 40, 24, 0, 0, 0, 0);
    ASSERT_EQ(SDL_SaveBMP(small, (other + "/data/player1.bmp").c_str()), 0);
    SDL_FreeSurface(small);

    process_t host = Peer({"--host", std::to_string(port), "--frames", "100"}, "host");
    running.push_back(&host);
    ASSERT_TRUE(Appeared(host.err, "waiting for the other player"));
    process_t join =
        Launch(ONLINE_PEER_EXE, {"--join", "127.0.0.1:" + std::to_string(port), "--frames", "100"}, other, "join");
    running.push_back(&join);
    EXPECT_EQ(join.Wait(), 1);
    EXPECT_TRUE(Appeared(host.err, "A player could not join: the data files differ: player1.bmp is 50x50 here "
                                   "but 40x40 there"))
        << ReadFile(host.err);
    EXPECT_NE(ReadFile(join.err).find("The host refused: the data files differ: player1.bmp is 50x50 here but "
                                      "40x40 there"),
              std::string::npos)
        << ReadFile(join.err);
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.Wait(), 0);
}

// A game of another version is refused at the handshake with both versions
// named; the host then goes on waiting for a player it can play with.
TEST_F(OnlineTest, OtherVersionIsRefusedWithBothVersionsNamed)
{
    Uint16 port = PortBase();
    process_t host = Peer({"--host", std::to_string(port), "--frames", "100"}, "host");
    running.push_back(&host);
    ASSERT_TRUE(Appeared(host.err, "waiting for the other player"));

    fakePeer_t fake;
    netIdentity_t other{NET_PROTOCOL, "9.99x", {}};
    ASSERT_TRUE(fake.Join(port, other));
    EXPECT_EQ(fake.answer->type, NETP_REFUSE);
    EXPECT_STREQ(fake.answer->reason, "Harkwin versions differ: here 0.01d, there 9.99x");
    EXPECT_TRUE(Appeared(host.err, "A player could not join: Harkwin versions differ: here 0.01d, there 9.99x"));
    EXPECT_FALSE(HasEnded(host.pid)) << "the host gave up instead of waiting on";
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.Wait(), 0);
}

// A peer that talks on but never sends what a frame needs (a frame's console
// line announced and never sent) neither hangs the host nor crashes it: after
// five seconds of waiting it ends the match and says why; its recording
// holds every frame it ran.
TEST_F(OnlineTest, PeerThatNeverSendsWhatAFrameNeedsEndsTheMatch)
{
    Uint16 port = PortBase();
    process_t host = Peer({"--host", std::to_string(port), "--frames", "1000", "--record", "host.hkr"}, "host");
    running.push_back(&host);
    ASSERT_TRUE(Appeared(host.err, "waiting for the other player"));

    fakePeer_t fake;
    ASSERT_TRUE(fake.Join(port, ThisGamesIdentity()));
    ASSERT_EQ(fake.answer->type, NETP_WELCOME);
    static rollExchange_t records;
    records.numRecords = 10;
    records.records[5].numLines = 1;
    byteBuffer_t b{};
    NETP_Inputs(&b, &records);
    for (int i = 0; i < 250 && !HasEnded(host.pid); i++)
        fake.SendAndWait(b, 40);
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(ReadFile(host.err).find("The other game sent something this one cannot use"), std::string::npos)
        << ReadFile(host.err);
    EXPECT_EQ(Verify("host.hkr"), "5 frames verified\n");
}
