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
#include <map>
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
    long frames = -1, desync = -2, delay = -1, status = -1, again = -1, longest = -1, turned = -1;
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
    } fields[] = {{"frames", &r.frames, nullptr}, {"desync", &r.desync, nullptr},   {"delay", &r.delay, nullptr},
                  {"status", &r.status, nullptr}, {"again", &r.again, nullptr},     {"longest", &r.longest, nullptr},
                  {"turned", &r.turned, nullptr}, {"seconds", nullptr, &r.seconds}, {"waited", nullptr, &r.waited}};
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

    // Connects to the host on `port` and says nothing yet; false when the
    // connection was not made.
    bool Connect(Uint16 port)
    {
        if (enet_initialize() != 0 || !(client = enet_host_create(nullptr, 1, 2, 0, 0)))
            return false;
        client->checksum = enet_crc32;  // as every game of this protocol
        ENetAddress address{0, port};
        enet_address_set_host(&address, "127.0.0.1");
        peer = enet_host_connect(client, &address, 2, 0);
        for (int i = 0; i < 100; i++) {
            ENetEvent ev;
            if (enet_host_service(client, &ev, 50) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT)
                return true;
        }
        return false;
    }

    // Says `b` (reliably) and waits for the host's answer (welcome or
    // refusal); false when none came.
    bool Say(const byteBuffer_t &b)
    {
        enet_peer_send(peer, 0, enet_packet_create(b.bytes, b.used, ENET_PACKET_FLAG_RELIABLE));
        for (int i = 0; i < 100; i++) {
            ENetEvent ev;
            if (enet_host_service(client, &ev, 50) <= 0 || ev.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            bool ok = NETP_Decode(ev.packet->data, ev.packet->dataLength, answer) &&
                      (answer->type == NETP_WELCOME || answer->type == NETP_REFUSE);
            enet_packet_destroy(ev.packet);
            if (ok)
                return true;
        }
        return false;
    }

    // Connects to the host on `port`, says hello as `who` and waits for the
    // host's answer (welcome or refusal); false when none came.
    bool Join(Uint16 port, const netIdentity_t &who)
    {
        byteBuffer_t b{};
        NETP_Hello(&b, &who);
        return Connect(port) && Say(b);
    }

    // Plays the joining side without a game: records of no input for every
    // frame up to the host's present, and the host's own checksums told back
    // as its own, so both agree on every frame. Once the host holds `claimAt`
    // of them, says the games went apart at frame 0; once it holds `leaveAt`,
    // leaves. False when the host went away first.
    bool PlayEchoing(Uint32 claimAt, Uint32 leaveAt)
    {
        static netPacket_t p;
        static rollExchange_t x;
        std::map<Uint32, Uint32> sums;
        Uint32 theirs = 0, acked = 0, sumsHere = 0, sumsAcked = 0, present = 0;
        bool claimed = false;
        for (int pass = 0; pass < 3000; pass++) {
            ENetEvent ev;
            while (enet_host_service(client, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_DISCONNECT)
                    return false;
                if (ev.type != ENET_EVENT_TYPE_RECEIVE)
                    continue;
                if (NETP_Decode(ev.packet->data, ev.packet->dataLength, &p) && p.type == NETP_INPUTS) {
                    const rollExchange_t &in = p.exchange;
                    if (in.firstFrame <= theirs)
                        theirs = std::max(theirs, in.firstFrame + static_cast<Uint32>(in.numRecords));
                    acked = std::max(acked, in.ack);
                    sumsAcked = std::max(sumsAcked, in.checksumAck);
                    present = std::max(present, in.present);
                    for (int i = 0; i < in.numChecksums; i++)
                        sums[in.firstChecksum + static_cast<Uint32>(i)] = in.checksums[i];
                    while (sums.count(sumsHere))
                        sumsHere++;
                }
                enet_packet_destroy(ev.packet);
            }
            Uint32 captured = present + 1;
            x = rollExchange_t{};
            x.ack = theirs;
            x.present = captured;
            x.firstFrame = std::min(acked, captured - 1);
            x.numRecords = static_cast<int>(std::min<Uint32>(ROLL_MAX_RECORDS, captured - x.firstFrame));
            x.checksumAck = sumsHere;
            x.firstChecksum = sumsAcked;
            for (Uint32 f = sumsAcked; f < std::min(theirs, sumsHere) && x.numChecksums < ROLL_MAX_CHECKSUMS; f++)
                x.checksums[x.numChecksums++] = sums[f];
            byteBuffer_t b{};
            NETP_Inputs(&b, &x);
            enet_peer_send(peer, 1, enet_packet_create(b.bytes, b.used, ENET_PACKET_FLAG_UNSEQUENCED));
            if (sumsAcked >= claimAt && !claimed) {
                byteBuffer_t claim{};
                NETP_Frame(&claim, NETP_DESYNC, 0);
                enet_peer_send(peer, 0, enet_packet_create(claim.bytes, claim.used, ENET_PACKET_FLAG_RELIABLE));
                claimed = true;
            }
            if (sumsAcked >= leaveAt) {
                byteBuffer_t bye{};
                NETP_Frame(&bye, NETP_BYE, captured);
                enet_peer_send(peer, 0, enet_packet_create(bye.bytes, bye.used, ENET_PACKET_FLAG_RELIABLE));
                leaveAt = ROLL_NONE;
            }
            enet_host_flush(client);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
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

    // A host on `port` that plays `frames` and records host.hkr; true once
    // it waits for a player.
    bool StartHost(process_t &host, Uint16 port, const std::string &frames)
    {
        host = Peer({"--host", std::to_string(port), "--frames", frames, "--record", "host.hkr"}, "host");
        running.push_back(&host);
        return Appeared(host.err, "waiting for the other player");
    }

    // The program verifies a recording: "N frames verified".
    std::string Verify(const std::string &file)
    {
        RunResult r = RunProgram(MATCH_EXE, {"--verify", file}, dir);
        return r.out + r.err;
    }

    // Both sides ended well after `frames` frames and recorded the very same
    // match, which verifies.
    void ExpectSameMatch(process_t &host, process_t &join, long frames)
    {
        EXPECT_EQ(host.Wait(), 0) << ReadFile(host.err);
        EXPECT_EQ(join.Wait(), 0) << ReadFile(join.err);
        EXPECT_EQ(Report(host).frames, frames);
        EXPECT_EQ(Report(join).frames, frames);
        EXPECT_TRUE(ReadFile(dir + "/host.hkr") == ReadFile(dir + "/join.hkr")) << "the two recordings differ";
        EXPECT_EQ(Verify("host.hkr"), std::to_string(frames) + " frames verified\n");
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

namespace {

// A process's (first) UDP socket, from /proc: its port, and the datagrams
// the kernel dropped for want of room before the process read them.
struct udpSocket_t {
    Uint16 port = 0;
    long drops = 0;
};

udpSocket_t UdpSocketOf(pid_t pid)
{
    std::vector<std::string> inodes;
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        std::string target = fs::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0)
            inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::istringstream table(ReadFile("/proc/net/udp"));
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, ref, pointer;
        long drops = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode >>
            ref >> pointer >> drops;
        for (const std::string &i : inodes) {
            if (i == inode)
                return udpSocket_t{static_cast<Uint16>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)),
                                   drops};
        }
    }
    return udpSocket_t{};
}

// A sender on the path's edge: datagrams with any source port on loopback,
// through a raw socket (which needs the right to open one).
struct forger_t {
    int raw = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    long sent = 0;

    ~forger_t()
    {
        if (raw >= 0)
            close(raw);
    }

    void Send(Uint16 from, Uint16 to, const std::string &payload)
    {
        std::string datagram(8, '\0');
        Uint16 header[4] = {htons(from), htons(to), htons(static_cast<Uint16>(8 + payload.size())), 0};
        memcpy(&datagram[0], header, sizeof header);
        datagram += payload;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sendto(raw, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof address) ==
            static_cast<ssize_t>(datagram.size()))
            sent++;
    }
};

// One ENet datagram as a game of this protocol sends it, carrying `packet`
// unsequenced to connection `peerId` in `session`. Its checksum is seeded
// with `connectId` (a forger's guess) or, with `withChecksum` false, left
// out as a game of the older protocol did.
std::string EnetDatagram(Uint16 peerId, Uint16 session, bool withChecksum, Uint32 connectId, const byteBuffer_t &packet,
                         Uint16 group)
{
    std::string d;
    auto put16 = [&d](Uint16 v) {
        Uint16 n = htons(v);
        d.append(reinterpret_cast<const char *>(&n), 2);
    };
    put16(static_cast<Uint16>(peerId | session << ENET_PROTOCOL_HEADER_SESSION_SHIFT |
                              ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
    put16(1234);  // the time it was sent
    size_t checksumAt = d.size();
    if (withChecksum)
        d.append(reinterpret_cast<const char *>(&connectId), 4);
    d += static_cast<char>(ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED | ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED);
    d += '\1';  // the channel of the exchanges
    put16(0);
    put16(group);
    put16(static_cast<Uint16>(packet.used));
    d.append(reinterpret_cast<const char *>(packet.bytes), packet.used);
    if (withChecksum) {
        ENetBuffer whole;
        whole.data = &d[0];
        whole.dataLength = d.size();
        Uint32 crc = enet_crc32(&whole, 1);
        memcpy(&d[checksumAt], &crc, 4);
    }
    return d;
}

// What a forger wants a game to believe: the games went apart at the first
// frame, the other player left after 200 frames, and the other player's
// inputs (firing and running left) for every frame up to 416, so that
// those for the frames the game has not yet heard of hit.
std::vector<byteBuffer_t> ForgedPackets()
{
    std::vector<byteBuffer_t> packets(2);
    NETP_Frame(&packets[0], NETP_DESYNC, 0);
    NETP_Frame(&packets[1], NETP_BYE, 200);
    static rollExchange_t ahead;
    ahead.numRecords = ROLL_MAX_RECORDS;
    for (playerInput_t &r : ahead.records)
        r.keys = MATCH_FIRE | MATCH_LEFT;
    for (Uint32 first = 0; first < 400; first += ROLL_MAX_RECORDS) {
        ahead.present = first + ROLL_MAX_RECORDS;
        ahead.firstFrame = first;
        packets.emplace_back();
        NETP_Inputs(&packets.back(), &ahead);
    }
    return packets;
}

}  // namespace

// A forger who knows both computers' addresses and ports sends the host, as
// the joining computer, and the joining computer, as the host, a desync,
// a goodbye and inputs for the frames to come: to every connection number and session a
// datagram can name, with the checksum of a guessed identifier and without
// one. The match goes on as if nothing came: both sides play every frame,
// record the very same match, which verifies, and count what they turned
// away.
TEST_F(OnlineTest, ForgedDatagramsChangeNothing)
{
    forger_t forger;
    if (forger.raw < 0)
        GTEST_SKIP() << "no raw socket here: " << strerror(errno);
    Uint16 port = PortBase();
    process_t host;
    ASSERT_TRUE(StartHost(host, port, "400"));
    process_t join =
        Peer({"--join", "127.0.0.1:" + std::to_string(port), "--frames", "400", "--record", "join.hkr"}, "join");
    running.push_back(&join);
    for (int i = 0; i < 600 && ReadFile(dir + "/host.hkr").size() < 1000; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Uint16 joinPort = UdpSocketOf(join.pid).port;
    ASSERT_NE(joinPort, 0);
    long dropsBefore[2] = {UdpSocketOf(host.pid).drops, UdpSocketOf(join.pid).drops};

    long toHost = 0, toJoin = 0;
    Uint16 group = 100;
    for (int sweep = 0; sweep < 3; sweep++) {
        for (const byteBuffer_t &packet : ForgedPackets()) {
            for (Uint16 session = 0; session < 4; session++) {
                for (bool withChecksum : {true, false}) {
                    for (Uint16 peerId = 0; peerId < NETT_SLOTS; peerId++) {
                        forger.Send(joinPort, port, EnetDatagram(peerId, session, withChecksum, 0, packet, group++));
                        toHost++;
                    }
                    forger.Send(port, joinPort, EnetDatagram(0, session, withChecksum, 0, packet, group++));
                    toJoin++;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_EQ(forger.sent, toHost + toJoin);
    // A busy computer may drop some on arrival (on loopback, as they are
    // sent): those never reached the game.
    long dropped[2] = {UdpSocketOf(host.pid).drops - dropsBefore[0], UdpSocketOf(join.pid).drops - dropsBefore[1]};

    ExpectSameMatch(host, join, 400);
    peerReport_t h = Report(host), j = Report(join);
    EXPECT_EQ(h.desync, -1);
    EXPECT_GE(h.turned, toHost - dropped[0]);
    EXPECT_GE(j.turned, toJoin - dropped[1]);
    EXPECT_NE(ReadFile(host.err).find("datagrams that did not belong to the match were turned away"),
              std::string::npos);
}

// Strangers connect to the host before the player does: one says nothing,
// and one after another send hellos that cannot be read. Each bad hello is
// refused with why; the silent one is let go after 3 seconds; the host says
// in its log whom it turned away and why. The player, arriving while two
// more hold their connections (one silent, one sending only a goodbye),
// plays within 6 seconds of its first try.
TEST_F(OnlineTest, StrangersHoldingTheLineKeepNoPlayerOut)
{
    Uint16 port = PortBase();
    process_t host;
    ASSERT_TRUE(StartHost(host, port, "100"));

    fakePeer_t silent;
    ASSERT_TRUE(silent.Connect(port));

    netIdentity_t me = ThisGamesIdentity();
    byteBuffer_t good{};
    NETP_Hello(&good, &me);
    byteBuffer_t longVersion{};
    BYTES_PutU8(&longVersion, NETP_HELLO);
    BYTES_PutU16(&longVersion, NET_PROTOCOL);
    BYTES_PutU8(&longVersion, 16);
    BYTES_Put(&longVersion, "0123456789abcdef", 16);
    MATCH_PutGeometry(&longVersion, &me.geometry);
    byteBuffer_t longLength = good, trailing = good, short_ = good;
    longLength.bytes[3] = 255;
    BYTES_PutU8(&trailing, 0);
    short_.used--;
    const struct {
        const char *what;
        byteBuffer_t hello;
    } hellos[] = {
        {"a version of 16 characters", longVersion},
        {"a version's length of 255", longLength},
        {"a byte after the hello", trailing},
        {"a byte short", short_},
    };
    for (const auto &h : hellos) {
        SCOPED_TRACE(h.what);
        fakePeer_t stranger;
        ASSERT_TRUE(stranger.Connect(port));
        ASSERT_TRUE(stranger.Say(h.hello));
        EXPECT_EQ(stranger.answer->type, NETP_REFUSE);
        EXPECT_STREQ(stranger.answer->reason, "its hello could not be read");
    }
    EXPECT_TRUE(Appeared(host.err, "A computer at 127.0.0.1 was turned away: its hello could not be read."));
    EXPECT_TRUE(Appeared(host.err, "A computer at 127.0.0.1 was turned away: it did not say who it is within 3 "
                                   "seconds."));

    fakePeer_t squatter, talker;
    ASSERT_TRUE(squatter.Connect(port));
    ASSERT_TRUE(talker.Connect(port));
    byteBuffer_t bye{};
    NETP_Frame(&bye, NETP_BYE, 0);
    talker.SendAndWait(bye, 50);
    auto firstTry = std::chrono::steady_clock::now();
    process_t join =
        Peer({"--join", "127.0.0.1:" + std::to_string(port), "--frames", "100", "--record", "join.hkr"}, "join");
    running.push_back(&join);
    ASSERT_TRUE(Appeared(join.err, "You are player 2: the red fighter on the right."));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - firstTry).count(), 6.0);
    ExpectSameMatch(host, join, 100);
    EXPECT_NE(ReadFile(host.err).find("You are player 1: the blue fighter on the left."), std::string::npos);
}

// The other computer closes the connection without a goodbye of the match:
// the host says so at once, not that nothing was heard for 5 seconds.
TEST_F(OnlineTest, ConnectionClosedWithoutAGoodbyeIsToldAsSuch)
{
    process_t host;
    fakePeer_t fake;
    ASSERT_TRUE(StartHost(host, PortBase(), "1000") && fake.Join(PortBase(), ThisGamesIdentity()) &&
                fake.answer->type == NETP_WELCOME);
    enet_peer_disconnect(fake.peer, 0);
    for (int i = 0; i < 40; i++) {
        ENetEvent ev;
        if (enet_host_service(fake.client, &ev, 50) > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
    }
    EXPECT_EQ(host.Wait(), 1);
    std::string told = ReadFile(host.err);
    EXPECT_NE(told.find("Connection lost: the connection was closed by the other computer."), std::string::npos)
        << told;
    EXPECT_EQ(told.find("no word from the other player"), std::string::npos) << told;
}

// The other game says the two went apart at the first frame, which both
// agreed on long before: the host says so and plays on until the other
// player leaves; its recording verifies.
TEST_F(OnlineTest, DesyncClaimForAnAgreedFrameEndsNothing)
{
    process_t host;
    fakePeer_t fake;
    ASSERT_TRUE(StartHost(host, PortBase(), "1000") && fake.Join(PortBase(), ThisGamesIdentity()) &&
                fake.answer->type == NETP_WELCOME);
    EXPECT_FALSE(fake.PlayEchoing(25, 150)) << "the host never ended the match";
    EXPECT_EQ(host.Wait(), 0) << ReadFile(host.err);
    peerReport_t h = Report(host);
    EXPECT_EQ(h.desync, -1);
    EXPECT_GT(h.frames, 150);
    EXPECT_NE(ReadFile(host.err).find("The other game says the two went apart at frame 0, which both agree on: the "
                                      "match goes on."),
              std::string::npos)
        << ReadFile(host.err);
    EXPECT_EQ(Verify("host.hkr"), std::to_string(h.frames) + " frames verified\n");
}

// Joining a computer that is there but has nothing on the port, and one
// whose port swallows everything without a word: each is told in its own
// words, saying what to check, within 5 seconds of trying.
TEST_F(OnlineTest, NoMatchThereIsToldApartFromNoAnswer)
{
    Uint16 port = PortBase();
    int swallower = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<Uint16>(port + 1));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(swallower, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    const struct {
        const char *what;
        Uint16 port;
        std::string told;
    } cases[] = {
        {"nothing on the port", port,
         "The computer at 127.0.0.1 answers, but hosts no match on port " + std::to_string(port) +
             ": check the port, and that the other player is hosting."},
        {"a port that never answers", static_cast<Uint16>(port + 1),
         "No answer from 127.0.0.1, port " + std::to_string(port + 1) +
             ": check the address, that the computer is on, and that no firewall blocks UDP."},
    };
    process_t join;
    running.push_back(&join);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        join = Peer({"--join", "127.0.0.1:" + std::to_string(c.port), "--frames", "10"}, "join");
        ASSERT_TRUE(Appeared(join.err, "connecting to 127.0.0.1"));
        auto tried = std::chrono::steady_clock::now();
        ASSERT_TRUE(Appeared(join.err, c.told)) << ReadFile(join.err);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - tried).count(), 5.0);
        EXPECT_EQ(join.Wait(), 1);
    }
    close(swallower);
}

// A match code (it has the '+' no host name has) is met through a meeting
// server only: without one, or with one that is no address, or with a code
// no server could have given, harkwin-match says so in one line and ends
// with status 1 before anything is opened or sent.
TEST_F(OnlineTest, MatchCodeMistakesAreToldInOneLine)
{
    struct codeCase_t {
        std::vector<std::string> args;
        std::string server;  // HARKWIN_SERVER
        std::string line;
    };
    const codeCase_t cases[] = {
        {{"--join", "7KQM+4TXR"},
         "",
         "harkwin-match: a match code needs a meeting server: --server ADDRESS[:PORT] or HARKWIN_SERVER\n"},
        {{"--join", "7KQM+4TXR"}, "box:", "harkwin-match: HARKWIN_SERVER: 'box:' is not ADDRESS or ADDRESS:PORT\n"},
        {{"--join", "7KQM+4TXO", "--server", "127.0.0.1"},
         "",
         "harkwin-match: \"7KQM+4TXO\" is not a match code (eight letters and digits as 7KQM+4TXR).\n"},
        {{"--join", "7kqm+4txr+", "--server", "127.0.0.1"},
         "box:",
         "harkwin-match: \"7kqm+4txr+\" is not a match code (eight letters and digits as 7KQM+4TXR).\n"},
    };
    for (const codeCase_t &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-nosound");
        RunResult r = RunProgram(MATCH_EXE, args, dir, {"HARKWIN_SERVER=" + c.server});
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, c.line);
        EXPECT_FALSE(fs::exists(dir + "/recordings")) << c.line;
    }
}

// Without a meeting server the host says in one line how to get a match
// code, and then waits to be joined by address as ever.
TEST_F(OnlineTest, HostWithoutMeetingServerSaysHowToGetACodeAndWaitsByAddress)
{
    unsetenv("HARKWIN_SERVER");
    Uint16 port = PortBase();
    process_t host = Launch(MATCH_EXE, {"--host", std::to_string(port), "-nosound"}, dir, "host");
    running.push_back(&host);
    ASSERT_TRUE(Appeared(host.err, "waiting for the other player"));
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.Wait(), 0);
    std::string err = ReadFile(host.err);
    EXPECT_EQ(err.substr(0, err.find('\n') + 1),
              "harkwin-match: no meeting server: the other player joins by this computer's address; for a match "
              "code give --server ADDRESS[:PORT] or set HARKWIN_SERVER\n");
    EXPECT_EQ(ReadFile(host.out).find("match code"), std::string::npos);
}
