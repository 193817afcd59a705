// 'lexaro-cli serve' under network load, on the simulated parallel port (registers in a file):
//   lateness  a program firing every millisecond, its lateness (late_ms of the firing events, read
//             by one event stream of this bench) without other clients (the baseline), then with
//             100 more event-stream clients reading /api/events and 200 requests a second of
//             GET /api/state, in the same run; targets: p50 within 20 us of the baseline, p99
//             within twice the baseline's
//   memory    serve's resident size idle and its peak under that load (target: at most 20 MB more)
//   state     GET /api/state on loopback, idle and under the load (target: median under 1 ms)
//   relays    POST /api/relays until the port's data register changes, beside 'lexaro-cli set'
//             started until its register changes (target: median under 5 ms)
// Usage: bench_serve [FIRINGS] (default 3000 per phase).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/lateness_stats.h"

// Starts 'lexaro-cli serve' as a child process on a new register file, learns its port from its
// stderr, and then measures it in a fixed order: idle memory and GET /api/state first, then relay
// switching timed by spinning on the mapped register file (Registers), then the firing runs.
// FiringReader keeps one event stream open on its own thread and collects late_ms from firing
// events, while each run is started and watched over a separate control connection. Load opens its
// request connections and event streams, then runs two threads: one drains the streams and one
// paces GET /api/state. It must be stopped before its results are read. A sampler thread tracks
// serve's peak resident size during each loaded run, and the results are printed only after serve
// has been terminated and the temporary folder removed.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kStreamClients = 100;
// Sets the request pacing: 1000000 / 200 gives a 5000 us step in Load::Request, and rotating over
// kLoadAddresses connections puts 50 requests a second on each address.
constexpr int kRequestsPerSecond = 200;
// serve allows 100 requests a second per client address: the load comes from four loopback
// addresses, as from four phones or scripts.
constexpr int kLoadAddresses = 4;
// Port address of the data register; Registers reads it from the file at byte offset 2 * 0x378 =
// 0x6F0.
constexpr std::uint16_t kDataRegister = 0x378;

// Elapsed time in fractional milliseconds on the steady clock, so wall-clock adjustments do not
// skew the timings.
double MsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Takes the vector by value so sorting leaves the caller's samples untouched. For even sizes it
// picks the upper middle, so four values give the third smallest, and an empty set reports 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_serve: %s\n", what.c_str());
    std::exit(1);
}

// A loopback TCP connection to port, from source (127.0.0.x) when given.
int Connect(std::uint16_t port, const char* source = nullptr) {
    // SOCK_CLOEXEC keeps these sockets out of the children started by Spawn. TCP_NODELAY sends
    // each small request at once instead of holding it under Nagle's algorithm, which would add
    // delay to the timed round trips.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Binding only the address, with the port left at 0, lets the kernel choose the source port
    // while serve sees the given 127.0.0.x as the client address.
    if (source) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            Fail(std::string("bind ") + source);
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // A failed connect ends the bench, so callers always get a connected descriptor.
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) Fail("connect");
    return fd;
}

bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, so
        // a dropped connection reports false rather than killing the bench.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        // Zero is treated like an error, so the loop never spins on a send that makes no progress.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string RequestText(std::uint16_t port, const std::string& method, const std::string& path,
                        const std::string& body = "") {
    std::string text =
        method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Content-Type and Content-Length are added only when there is a body, as for POST
    // /api/relays.
    if (!body.empty())
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
    return text + "\r\n" + body;
}

// One response on a keep-alive connection (serve gives every answer a Content-Length); its
// status, or 0 when the connection failed.
int ReadResponse(int fd, std::string* body = nullptr) {
    std::string data;
    char buffer[8192];
    std::size_t header_end;
    // Reads until the blank line that ends the headers. The search covers all bytes received so
    // far, so a terminator split across two recv calls is still found.
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return 0;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    // Both spellings are checked, and a match past header_end is ignored, so text inside the body
    // cannot set the length. With no such header the length stays 0.
    for (const char* name : {"Content-Length: ", "content-length: "})
        if (const auto at = data.find(name); at != std::string::npos && at < header_end)
            length = std::strtoul(data.c_str() + at + std::strlen(name), nullptr, 10);
    // Then reads until the body is complete; for example, headers ending at offset 100 with
    // Content-Length 40 need 100 + 4 + 40 = 144 bytes.
    while (data.size() < header_end + 4 + length) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return 0;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    // Bytes received beyond this response are not kept, which is why each caller sends one request
    // and reads its answer before sending the next.
    if (body) *body = data.substr(header_end + 4, length);
    // Offset 9 skips 'HTTP/1.1 ' to reach the three-digit status.
    return std::atoi(data.c_str() + 9);  // "HTTP/1.1 200"
}

int Call(int fd, std::uint16_t port, const std::string& method, const std::string& path,
         const std::string& body = "") {
    // A failed send reports 0, the same value as a failed read, so callers check a single failure
    // value.
    if (!SendAll(fd, RequestText(port, method, path, body))) return 0;
    return ReadResponse(fd);
}

std::string CallForBody(int fd, std::uint16_t port, const std::string& method,
                        const std::string& path) {
    std::string body;
    // On a failed send or read the body stays empty, which the running check in main treats as
    // still running.
    if (!SendAll(fd, RequestText(port, method, path))) return body;
    ReadResponse(fd, &body);
    return body;
}

// The port's data register in the register file, as serve's port-access library writes it.
class Registers {
  public:
    // Maps the register file read-only and shared, so writes made to the file by another process
    // show up here without reading the file again.
    explicit Registers(const std::string& file) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Fail("no register file " + file);
        map_ = static_cast<const volatile unsigned char*>(
            mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0));
        // The mapping stays valid after its descriptor is closed.
        close(fd);
        if (map_ == MAP_FAILED) Fail("mmap " + file);
    }
    ~Registers() { munmap(const_cast<unsigned char*>(map_), kSize); }
    // Reads a little-endian 16-bit value from the byte at 2 * 0x378 and the next one. Through the
    // volatile pointer each call reads memory again, which the spin in WaitForChange relies on.
    unsigned Data() const { return map_[2 * kDataRegister] | map_[2 * kDataRegister + 1] << 8; }
    // Spins until the data register differs from before; milliseconds since start, or -1.
    double WaitForChange(unsigned before, SteadyClock::time_point start) const {
        // Busy-waits with no sleep to resolve sub-millisecond changes. After 2000 ms without a
        // change it returns -1, and callers drop that from their samples.
        while (Data() == before) {
            if (MsSince(start) > 2000) return -1;
        }
        return MsSince(start);
    }

  private:
    // Two bytes for each of the 0x10000 port addresses, 131072 bytes, the same size
    // CreateRegisterFile writes.
    static constexpr std::size_t kSize = 2 * 0x10000;
    const volatile unsigned char* map_;
};

void CreateRegisterFile(const std::string& file) {
    // Writes 131072 zero bytes, so the whole kSize mapping in Registers is backed by the file and
    // every register starts at 0.
    std::ofstream(file, std::ios::binary) << std::string(2 * 0x10000, '\0');
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& registers, int err_fd) {
    // LEXARO_SIMPORT is put first and any inherited copy is removed, so the child sees exactly one
    // value: the given register file.
    std::vector<std::string> env_strings = {"LEXARO_SIMPORT=" + registers};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LEXARO_SIMPORT=", 15) != 0) env_strings.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    // posix_spawn takes non-const char*, so the arguments are copied into strings that stay alive
    // until the call returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout always goes to /dev/null. dup2 in the child clears close-on-exec on the
    // target descriptor, so O_CLOEXEC only keeps null_fd itself out of the child.
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, null_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd >= 0 ? err_fd : null_fd, STDERR_FILENO);
    pid_t pid;
    // argv[0] is used as a path with no PATH search, so args[0] must be the program's full path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0)
        Fail("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(null_fd);
    return pid;
}

// VmRSS in /proc is given in kB, so 'VmRSS: 10240 kB' gives 10.0 MB. A missing process or line
// gives 0.
double RssMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// The event stream this bench reads for the firings' lateness. serve drops a stream that falls
// 256 events behind; this one then connects again and counts it.
class FiringReader {
  public:
    // port_ is declared before fd_, so Open sees the port. The thread is started in the
    // constructor body, after every member is constructed, so Read never touches an unconstructed
    // field.
    explicit FiringReader(std::uint16_t port) : port_(port), fd_(Open()) {
        thread_ = std::thread([this] { Read(); });
    }
    ~FiringReader() { Stop(); }
    // The exchange makes a second call do nothing, for example the destructor after an explicit
    // Stop.
    void Stop() {
        if (stopping_.exchange(true)) return;
        // shutdown wakes the recv blocked in Read with 0 bytes, so the thread sees stopping_ and
        // returns before the descriptor is closed.
        shutdown(fd_.load(), SHUT_RDWR);
        thread_.join();
        close(fd_.load());
    }
    // Waits until running() says the run has ended, or timeout; the lateness of its firings.
    std::vector<double> LatenessOfRun(const std::function<bool()>& running,
                                      std::chrono::seconds timeout) {
        // The deadline bounds the wait if running() never turns false, for example when GET
        // /api/state keeps failing.
        const auto deadline = SteadyClock::now() + timeout;
        while (running() && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last events
        std::lock_guard lock(mutex_);
        // Moving the samples out and then clearing, under the lock, leaves late_us_ empty and
        // valid for the next run.
        std::vector<double> late = std::move(late_us_);
        late_us_.clear();
        return late;
    }
    // Called before each run, so firing events that arrive between runs are not counted.
    void Reset() {
        std::lock_guard lock(mutex_);
        late_us_.clear();
    }
    int Dropped() const { return dropped_.load(); }

  private:
    int Open() {
        const int fd = Connect(port_);
        // A failed request ends the whole bench, including on a reconnect made from Read.
        if (!SendAll(fd, RequestText(port_, "GET", "/api/events"))) Fail("events");
        return fd;
    }
    void Read() {
        std::string pending;
        char buffer[65536];
        while (!stopping_.load()) {
            const ssize_t n = recv(fd_.load(), buffer, sizeof buffer, 0);
            // A closed or failed stream, such as one serve drops for falling behind, is counted
            // and replaced by a new connection before the old descriptor is closed.
            if (n <= 0) {
                if (stopping_.load()) return;
                ++dropped_;
                close(fd_.exchange(Open()));
                // A partial event from the old stream cannot continue on the new one.
                pending.clear();
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            // Events end with a blank line. Each complete event is cut out, and any tail stays
            // pending for the next recv.
            while ((end = pending.find("\n\n")) != std::string::npos) {
                const std::string event = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (event.find("event: firing") == std::string::npos) continue;
                // The number right after the 10 characters of '"late_ms":' is in milliseconds;
                // 0.0125 becomes 12.5 us.
                if (const auto at = event.find("\"late_ms\":"); at != std::string::npos) {
                    std::lock_guard lock(mutex_);
                    late_us_.push_back(std::atof(event.c_str() + at + 10) * 1000.0);
                }
            }
        }
    }
    std::uint16_t port_;
    // Atomic because Read swaps in a new descriptor while Stop may read it from another thread.
    std::atomic<int> fd_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<double> late_us_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> dropped_{0};
};

// The load: event-stream clients that read and drop what comes, and GET /api/state at a steady
// rate, each request timed.
class Load {
  public:
    explicit Load(std::uint16_t port) : port_(port) {
        // The request connections first: serve admits 256 connections at once, and the event
        // streams beyond its limit are refused.
        for (int i = 0; i < kLoadAddresses; ++i) {
            const std::string source = "127.0.0." + std::to_string(10 + i);
            requesters_.push_back(Connect(port, source.c_str()));
            if (Call(requesters_.back(), port, "GET", "/api/state") != 200)
                Fail("GET /api/state refused from " + source);
        }
        // The streams come from 127.0.0.1. Their responses are not awaited here; ReadStreams
        // counts each one as admitted or refused from its first bytes.
        for (int i = 0; i < kStreamClients; ++i) {
            const int fd = Connect(port);
            SendAll(fd, RequestText(port, "GET", "/api/events"));
            streams_.push_back(fd);
        }
        readers_ = std::thread([this] { ReadStreams(); });
        requests_ = std::thread([this] { Request(); });
    }
    ~Load() { Stop(); }
    // The request thread is joined before the reader thread, and descriptors are closed only after
    // both joins, so no thread uses a closed descriptor.
    void Stop() {
        if (stop_.exchange(true)) return;
        requests_.join();
        readers_.join();
        for (int fd : streams_) close(fd);
        for (int fd : requesters_) close(fd);
    }
    int StreamsAdmitted() const { return admitted_.load(); }
    int StreamsRefused() const { return refused_.load(); }
    // state_ms_ and failed_ are written only by the request thread, without a lock, so they are
    // meant to be read after Stop.
    const std::vector<double>& StateMs() const { return state_ms_; }
    int Failed() const { return failed_; }

  private:
    void ReadStreams() {
        std::vector<pollfd> fds;
        for (int fd : streams_) fds.push_back({fd, POLLIN, 0});
        // answered marks that a stream's status line has been judged, so later event data on it is
        // not counted again.
        std::vector<bool> answered(streams_.size(), false);
        char buffer[65536];
        while (!stop_.load()) {
            // The 50 ms timeout lets the loop notice stop_ even when no stream has data.
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0 && !answered[i]) {
                    answered[i] = true;
                    (std::strncmp(buffer + 9, "200", 3) == 0 ? admitted_ : refused_) += 1;
                }
                if (n <= 0) fds[i].fd = -1;  // closed: no longer polled
            }
        }
    }
    void Request() {
        // A 5000 us step gives 200 requests a second.
        const auto step = std::chrono::microseconds(1000000 / kRequestsPerSecond);
        auto next = SteadyClock::now();
        for (std::size_t i = 0; !stop_.load(); ++i) {
            next += step;
            // Sleeping until an absolute time keeps the average rate even when requests take time.
            // If a request runs past its slot, the following ones go out at once to catch up.
            std::this_thread::sleep_until(next);
            const auto start = SteadyClock::now();
            // Rotating over the request connections spreads the rate evenly, 50 requests a second
            // per address.
            const int status =
                Call(requesters_[i % requesters_.size()], port_, "GET", "/api/state");
            // Only answered requests are timed. A failed call adds to failed_, and its connection
            // stays in the rotation.
            if (status == 200)
                state_ms_.push_back(MsSince(start));
            else
                ++failed_;
        }
    }
    std::uint16_t port_;
    std::vector<int> streams_, requesters_;
    std::thread readers_, requests_;
    std::atomic<bool> stop_{false};
    std::atomic<int> admitted_{0}, refused_{0};
    std::vector<double> state_ms_;
    int failed_ = 0;
};

// Prints the Summarise figures on one line, with how many of the program's firings produced an
// event, such as '2990 of 3000 firings'.
void PrintLateness(const char* what, const std::vector<double>& us, int firings) {
    if (us.empty()) {
        std::printf("  %-44s no firing events came\n", what);
        return;
    }
    const auto s = lexaro::bench::Summarise(us);
    std::printf("  %-44s p50 %7.1f us  p99 %7.1f us  max %8.1f us  (%zu of %d firings)\n", what,
                s.p50, s.p99, s.max, us.size(), firings);
}

}  // namespace

int main(int argc, char** argv) {
    // Firings per phase; atoi of a non-numeric argument gives 0.
    const int firings = argc > 1 ? std::atoi(argv[1]) : 3000;
    // The folder is named by this process id, so benches running at the same time do not share
    // files.
    const fs::path folder = fs::temp_directory_path() / ("bench_serve." + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string registers = (folder / "registers").string();
    // 'lexaro-cli set' gets a register file of its own, so its writes never change the register
    // that serve's POST /api/relays is judged by.
    const std::string set_registers = (folder / "set-registers").string();
    CreateRegisterFile(registers);
    CreateRegisterFile(set_registers);
    const std::string program = (folder / "fast.lxp").string();
    // Writes the program serve runs, with firings - 1 as its last field. Each POST /api/run/start
    // runs it once.
    std::ofstream(program) << "StateChange = 0 0.001 FFFF0001 " << firings - 1 << "\n";
    const std::string cli = std::string(LEXARO_SIMPORT_DIR) + "/lexaro-cli";

    // serve on a free port; the first line of its stderr names it.
    int err[2];
    // O_CLOEXEC keeps both pipe ends out of later children; Spawn dup2s the write end onto serve's
    // stderr.
    if (pipe2(err, O_CLOEXEC) != 0) Fail("pipe");
    // Listening on port 0 lets the system pick a free port, which serve then reports on stderr.
    const pid_t serve = Spawn(
        {cli, "serve", program, "--port", "lpt1", "--listen", "127.0.0.1:0", "--name", "bench"},
        registers, err[1]);
    // With the parent's write end closed, read returns 0 once serve exits, which ends both the
    // wait below and the drain thread.
    close(err[1]);
    std::string said;
    std::uint16_t port = 0;
    const auto listen_deadline = SteadyClock::now() + std::chrono::seconds(20);
    while (port == 0 && SteadyClock::now() < listen_deadline) {
        pollfd fd{err[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
        if (const auto at = said.find("listening on http://127.0.0.1:"); at != std::string::npos)
            port = static_cast<std::uint16_t>(std::atoi(said.c_str() + at + 30));
    }
    // Whatever serve printed is included in the message, for example an error that made it exit.
    if (port == 0) Fail("serve did not listen: " + said);
    // The rest of serve's stderr goes on to ours, so that it never blocks on it.
    std::thread drain([fd = err[0]] {
        // Copies until end of file, which comes once serve has exited; main joins this thread only
        // after stopping serve.
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) (void)!write(STDERR_FILENO, buffer, n);
        close(fd);
    });
    std::printf("lexaro-cli serve on the simulated parallel port, %d firings 1 ms apart a phase\n",
                firings);
    // Waits one second for serve to settle before taking its idle resident size.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idle_mb = RssMb(serve);

    // GET /api/state idle: 100 requests at 50 a second.
    std::vector<double> idle_state_ms;
    {
        const int fd = Connect(port);
        // Uses one kept-alive connection with one request every 20 ms, and times only the 200
        // answers.
        for (int i = 0; i < 100; ++i) {
            const auto start = SteadyClock::now();
            if (Call(fd, port, "GET", "/api/state") == 200) idle_state_ms.push_back(MsSince(start));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fd);
    }

    // Relay 2 switched through the API until the data register changes, and through set.
    std::vector<double> api_ms, set_ms;
    {
        Registers port_registers(registers);
        const int fd = Connect(port);
        for (int i = 0; i < 40; ++i) {
            const unsigned before = port_registers.Data();
            // Relay 2 is the second position of the pattern. It alternates between '1' for even i
            // and '0' for odd i so every request changes the register; i = 0 sends '-1------'.
            const std::string body =
                std::string("{\"pattern\":\"-") + (i % 2 ? '0' : '1') + "------\"}";
            const auto start = SteadyClock::now();
            if (!SendAll(fd, RequestText(port, "POST", "/api/relays", body))) Fail("relays");
            // Timed from sending until the register changes, before the response is read, so the
            // figure is the time to the port write, not to the HTTP reply.
            const double ms = port_registers.WaitForChange(before, start);
            if (ReadResponse(fd) != 200) Fail("POST /api/relays refused");
            if (ms >= 0) api_ms.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fd);
        Registers set_port(set_registers);
        // Each set is a new process, so its time includes starting lexaro-cli; its stderr goes to
        // /dev/null.
        for (int i = 0; i < 20; ++i) {
            const unsigned before = set_port.Data();
            const auto start = SteadyClock::now();
            const pid_t pid = Spawn({cli, "set", i % 2 ? "-0------" : "-1------", "--port", "lpt1"},
                                    set_registers, -1);
            const double ms = set_port.WaitForChange(before, start);
            // The process is reaped whether or not the change was seen in time.
            waitpid(pid, nullptr, 0);
            if (ms >= 0) set_ms.push_back(ms);
        }
    }

    // The firings, read by one event stream: alone, then under the load, in three rounds taking
    // turns after a first run that warms up; each kind keeps its round of the lowest p99, as the
    // machine may be busy with others during one of them.
    FiringReader reader(port);
    // Gives the event stream time to be accepted before the warm-up run starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One control connection starts each run and polls its state.
    const int control = Connect(port);
    // Allows time for the firings plus 30 s of slack; 3000 firings allow 33 s.
    const auto run_timeout = std::chrono::seconds(firings / 1000 + 30);
    const auto run = [&] {
        reader.Reset();
        if (const int status = Call(control, port, "POST", "/api/run/start"); status != 200)
            Fail("POST /api/run/start answered " + std::to_string(status));
        return reader.LatenessOfRun(
            [&] {
                // A run counts as running until the state body contains '"running":false'. An
                // empty body from a failed call keeps the wait going until the timeout.
                const std::string state = CallForBody(control, port, "GET", "/api/state");
                return state.find("\"running\":false") == std::string::npos;
            },
            run_timeout);
    };
    const auto keep_better = [](std::vector<double>& best, std::vector<double> next) {
        // A new round replaces the kept one when nothing is kept yet or its p99 is lower. An empty
        // round never replaces a kept one.
        if (best.empty() || (!next.empty() && lexaro::bench::Summarise(next).p99 <
                                                  lexaro::bench::Summarise(best).p99))
            best = std::move(next);
    };
    // Warm-up run; its results are discarded.
    run();
    std::vector<double> alone, loaded, state_ms;
    int admitted = 0, refused = 0, failed = 0;
    // The peak starts from the size after the warm-up, so it is at least that unloaded reading.
    double peak_mb = RssMb(serve);
    for (int round = 0; round < 3; ++round) {
        // In each round the run alone happens before the Load exists, so only the bench's own
        // stream is open.
        keep_better(alone, run());
        Load load(port);
        std::this_thread::sleep_for(std::chrono::seconds(1));  // all streams open, requests going
        std::atomic<bool> sampling{true};
        // peak_mb is written only by this thread while sampling; main reads it again only after
        // the join.
        std::thread sampler([&] {
            while (sampling.load()) {
                peak_mb = std::max(peak_mb, RssMb(serve));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        keep_better(loaded, run());
        sampling = false;
        sampler.join();
        // Stopping joins the load threads, so the counts and times read below are final. The
        // destructor at the end of the round then does nothing.
        load.Stop();
        // Admitted and refused come from the last round only, while failures and state times add
        // up over all three rounds.
        admitted = load.StreamsAdmitted();
        refused = load.StreamsRefused();
        failed += load.Failed();
        state_ms.insert(state_ms.end(), load.StateMs().begin(), load.StateMs().end());
    }
    close(control);
    reader.Stop();

    // SIGTERM lets serve end on its own, and waitpid collects the status printed last.
    kill(serve, SIGTERM);
    int status = 0;
    waitpid(serve, &status, 0);
    // The drain thread reaches end of file only now that serve has exited.
    drain.join();
    fs::remove_all(folder);

    std::printf("firing lateness (late_ms of the firing events):\n");
    PrintLateness("one event stream, no other client (baseline)", alone, firings);
    PrintLateness("with the load", loaded, firings);
    std::printf(
        "  load: %d of %d event streams admitted (%d refused), %d req/s GET /api/state "
        "from %d addresses\n",
        admitted, kStreamClients, refused, kRequestsPerSecond, kLoadAddresses);
    // Both runs need samples before they can be compared.
    if (!alone.empty() && !loaded.empty()) {
        const auto a = lexaro::bench::Summarise(alone);
        const auto b = lexaro::bench::Summarise(loaded);
        std::printf(
            "  p50 difference %+.1f us (target within 20 us); p99 ratio %.2f (target at "
            "most 2)\n",
            b.p50 - a.p50, b.p99 / a.p99);
    }
    std::printf("  the bench's own event stream was dropped %d times and opened again\n",
                reader.Dropped());
    std::printf(
        "memory: serve idle %.1f MB, peak under the load %.1f MB: %+.1f MB (target at "
        "most +20 MB)\n",
        idle_mb, peak_mb, peak_mb - idle_mb);
    std::printf(
        "GET /api/state: median %.3f ms idle, %.3f ms under the load (%zu requests, %d "
        "failed; target under 1 ms)\n",
        Median(idle_state_ms), Median(state_ms), state_ms.size(), failed);
    std::printf(
        "relay 2 switched until the data register changed: POST /api/relays median %.3f ms "
        "(%zu), 'lexaro-cli set' median %.3f ms (%zu) (target: the API under 5 ms)\n",
        Median(api_ms), api_ms.size(), Median(set_ms), set_ms.size());
    // Prints the exit code, or 128 plus the signal number when serve was ended by a signal, such
    // as 143 for an unhandled SIGTERM.
    std::printf("serve ended with status %d\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
