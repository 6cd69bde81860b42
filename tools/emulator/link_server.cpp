/*
 * Serves a simulated instrument over a pseudo-terminal as if it were a serial line, with an
 * optional Unix socket for control commands. A single loop in Run does all the work: it advances
 * the instrument, sends due replies, polls the descriptors and then reads requests. A request line
 * becomes a reply with a due time in replies_, moves to output_ when due, and leaves at the
 * configured baud rate. Faults such as noise, damaged checksums, lost replies and a disconnection
 * are applied on the way. Open comes before Run, and both share the same instrument and clock.
 */
#include "tools/emulator/link_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/emulator/frame.h"

namespace qarn::emulator {

namespace {

constexpr size_t kMaxLine = 8192;  // longer input without CR LF is line noise
// Also the retry interval after a failed reopening, and half of the longest wait in FinishDrop.
constexpr auto kReopenPause = std::chrono::seconds(1);
constexpr auto kSaveInterval = std::chrono::seconds(2);

std::string Printable(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits:
    // 0xFF gives \xFF, not a sign-extended number.
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

LinkServer::LinkServer(Instrument& instrument, LinkOptions options, uint64_t seed,
                       std::function<void()> saveState)
    : instrument_(instrument),
      options_(std::move(options)),
      rng_(seed ^ 0x5DEECE66DULL),
      saveState_(std::move(saveState)) {
    // All the real-time marks start together, and the simulated clock continues from the
    // instrument's own time rather than from zero.
    realBase_ = started_ = lastSave_ = nextByte_ = Clock::now();
    simulatedBase_ = instrument_.Now();
}

LinkServer::~LinkServer() {
    CloseTerminal();
    if (!options_.linkPath.empty()) {
        struct stat st;
        // Removed only while it is still a symbolic link, so a regular file that has since taken
        // the name is left alone.
        if (lstat(options_.linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            unlink(options_.linkPath.c_str());
        }
    }
    for (ControlClient& client : clients_) {
        close(client.fd);
    }
    if (listen_ >= 0) {
        close(listen_);
        unlink(options_.controlPath.c_str());
    }
    if (transcript_) {
        std::fclose(transcript_);
    }
}

bool LinkServer::Open(std::string& error) {
    if (!options_.transcriptPath.empty()) {
        transcript_ = std::fopen(options_.transcriptPath.c_str(), "a");
        if (!transcript_) {
            error =
                "cannot open transcript " + options_.transcriptPath + ": " + std::strerror(errno);
            return false;
        }
        // Line buffering hands each entry to the system at its newline, so the transcript can be
        // followed while the emulator runs.
        std::setvbuf(transcript_, nullptr, _IOLBF, 0);
    }
    // The control socket first: whoever reads the terminal's path may steer it at once.
    return OpenControl(error) && OpenTerminal(error);
}

// Used at the start and again by Run after a drop. The new terminal may have another path, which
// is why the path is printed again and the symbolic link is renewed. Until everything has
// succeeded master_ is left untouched and the local descriptors are closed on failure, so the
// caller can simply try again.
bool LinkServer::OpenTerminal(std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    char path[256];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, path, sizeof path) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) {
            close(master);
        }
        return false;
    }
    int slave = open(path, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        close(master);
        return false;
    }
    if (!options_.linkPath.empty() && !LinkTo(path, error)) {
        close(slave);
        close(master);
        return false;
    }
    // A serial line carries bytes unchanged: no echo, no line editing. The
    // settings stay with the terminal after this end is closed.
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    close(slave);
    // ReadTerminal reads until nothing is left, which would block the whole loop on a blocking
    // descriptor.
    SetNonBlocking(master);
    master_ = master;
    slavePath_ = path;
    clientPresent_ = false;
    std::printf("%s\n", path);
    // Standard output may be a pipe, where the path would otherwise stay in the buffer while a
    // reader waits for it.
    std::fflush(stdout);
    Log('#', "link open on " + slavePath_);
    return true;
}

bool LinkServer::LinkTo(const char* path, std::string& error) {
    struct stat st;
    if (lstat(options_.linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = options_.linkPath + " exists and is not a symbolic link";
        return false;
    }
    // Replaced in one step, so that a reader never finds it missing.
    std::string temporary = options_.linkPath + ".new";
    // A leftover from an interrupted run would make symlink fail, since it does not overwrite an
    // existing name.
    unlink(temporary.c_str());
    if (symlink(path, temporary.c_str()) != 0 ||
        rename(temporary.c_str(), options_.linkPath.c_str()) != 0) {
        error = "cannot link " + options_.linkPath + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Forgets everything that belongs to one connection, including the remembered request, so nothing
// half sent reaches the next terminal. The exchange count and disconnectDone_ are kept, so the
// disconnection fault does not fire again on the reopened link.
void LinkServer::CloseTerminal() {
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
    clientPresent_ = false;
    input_.clear();
    output_.clear();
    replies_.clear();
    haveLast_ = false;
    dropAfterOutput_ = false;
    dropWaitStarted_ = false;
}

// Closes the terminal at once and only sets the time of its return; Run does the reopening. Zero
// or negative seconds select the standard pause, and a link that is already down keeps its planned
// time.
void LinkServer::DropLink(double seconds) {
    if (master_ < 0) {
        return;
    }
    Log('#', "link dropped");
    CloseTerminal();
    const auto pause =
        seconds > 0
            ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))
            : Clock::duration(kReopenPause);
    reopenAt_ = Clock::now() + pause;
}

bool LinkServer::OpenControl(std::string& error) {
    // No path means no control socket: listen_ stays unset and Run leaves it out of the poll.
    if (options_.controlPath.empty()) {
        return true;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the copy below also needs room for the terminating zero.
    if (options_.controlPath.size() >= sizeof address.sun_path) {
        error = "control socket path too long: " + options_.controlPath;
        return false;
    }
    std::strcpy(address.sun_path, options_.controlPath.c_str());
    struct stat st;
    if (lstat(options_.controlPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = options_.controlPath + " exists and is not a socket";
            return false;
        }
        unlink(options_.controlPath.c_str());  // left over from an earlier run
    }
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_, 8) != 0) {
        error = "cannot listen on " + options_.controlPath + ": " + std::strerror(errno);
        return false;
    }
    chmod(options_.controlPath.c_str(), 0600);  // it steers the instrument: its user only
    SetNonBlocking(listen_);
    return true;
}

// Converts real time to instrument time from the last base pair. With a base of 100 s, 2 real
// seconds later at speed 10 the result is 120 s.
double LinkServer::SimulatedNow(Clock::time_point now) const {
    return simulatedBase_ + std::chrono::duration<double>(now - realBase_).count() * options_.speed;
}

void LinkServer::SetSpeed(double speed) {
    auto now = Clock::now();
    // The time reached so far is fixed under the old speed before the new one applies; otherwise
    // the past would be rescaled. After 60 s at speed 1, a change to 10 continues from 60 s
    // instead of jumping to 600 s.
    simulatedBase_ = SimulatedNow(now);
    realBase_ = now;
    options_.speed = speed;
}

// A baud rate of zero or less means an unpaced line, with no transmission time. At 9600 baud one
// byte takes 11 / 9600 s, about 1.15 ms.
double LinkServer::WireSeconds(size_t bytes) const {
    // 8 data bits, no parity, 2 stop bits and the start bit.
    constexpr double kBitsPerByte = 11.0;
    return options_.baud > 0 ? bytes * kBitsPerByte / options_.baud : 0.0;
}

// Entries carry real seconds since the server was constructed, not simulated time. The mark is '>'
// for requests, '<' for replies and '#' for events.
void LinkServer::Log(char direction, const std::string& text) {
    if (!transcript_) {
        return;
    }
    double t = std::chrono::duration<double>(Clock::now() - started_).count();
    std::fprintf(transcript_, "%10.3f %c %s\n", t, direction, Printable(text).c_str());
}

// Gives 3 to 24 bytes of any value, line ends included, so the receiver may see the noise as lines
// of its own.
std::string LinkServer::Noise() {
    std::uniform_int_distribution<int> length(3, 24);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string noise;
    for (int n = length(rng_); n > 0; --n) {
        noise += static_cast<char>(byte(rng_));
    }
    return noise;
}

// Takes what the terminal holds, handles each complete line and keeps an unfinished tail in input_
// for the next call. A line ends at LF, and one CR before it is removed.
void LinkServer::ReadTerminal(Clock::time_point now) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        input_.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = input_.find('\n')) != std::string::npos) {
            std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            HandleLine(line, now);
            // The descriptor is checked after each line, because a further read needs an open
            // terminal.
            if (master_ < 0) {
                return;
            }
        }
        // Complete lines are gone by now, so the limit applies to the unfinished remainder alone.
        if (input_.size() > kMaxLine) {
            Log('#', "discarded " + std::to_string(input_.size()) + " bytes without a line end");
            input_.clear();
        }
    }
}

// Turns one request into at most one queued reply. Requests that fail to parse get no answer and
// do not count as exchanges. The instrument acts first and the faults are applied afterwards, so a
// lost or damaged reply does not undo what the command did.
void LinkServer::HandleLine(const std::string& line, Clock::time_point now) {
    Log('>', line + "\r\n");
    if (dropAfterOutput_) {
        // The link is going down after its last exchange: nothing more gets through.
        Log('#', "ignored: the link is dropping");
        return;
    }
    Request request;
    FrameStatus status = ParseRequest(line, options_.name, request);
    if (status != FrameStatus::Ok) {
        Log('#', std::string("ignored: ") + FrameStatusText(status));
        return;
    }
    std::string payload;
    // Sequence and command must both match; the same number with another command is a new request.
    // A repeat neither advances the instrument nor calls it, and gets the stored payload even if
    // the first reply was dropped.
    if (haveLast_ && request.sequence == lastSequence_ && request.command == lastCommand_) {
        // The program repeats a request whose reply it did not get: answer
        // it again instead of doing it twice.
        payload = lastPayload_;
    } else {
        instrument_.AdvanceTo(SimulatedNow(now));
        payload = instrument_.Handle(request.command);
        haveLast_ = true;
        lastSequence_ = request.sequence;
        lastCommand_ = request.command;
        lastPayload_ = payload;
    }
    ++exchanges_;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const FaultOptions& faults = options_.faults;
    // The rate is tested first, so a disabled fault draws no random number. The same holds for the
    // two faults below.
    bool drop = faults.drop > 0 && chance(rng_) < faults.drop;
    uint16_t damage = 0;
    if (faults.corrupt > 0 && chance(rng_) < faults.corrupt) {
        // The range starts at 1 because zero stands for an undamaged reply.
        damage = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 0xFFFF)(rng_));
    }
    std::string reply = BuildReply(options_.name, request.sequence, payload, damage);
    if (faults.noise > 0 && chance(rng_) < faults.noise) {
        reply = Noise() + reply;
    }
    // Decided before a dropped reply returns, so that exchange counts too and can be the one that
    // starts the disconnection.
    if (faults.disconnectAfter > 0 && !disconnectDone_ && exchanges_ >= faults.disconnectAfter) {
        disconnectDone_ = true;
        dropAfterOutput_ = true;
    }
    if (drop) {
        Log('#', "reply dropped");
        return;
    }
    if (damage) {
        Log('#', "checksum damaged");
    }
    // The answer cannot start before the request has crossed the line, and the 2 restores the CR
    // LF removed from it. Ten characters at 9600 baud take 12 * 11 / 9600 s, or 13.75 ms, to which
    // the configured delay is added.
    auto due = now + std::chrono::milliseconds(faults.delayMs) +
               std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(WireSeconds(line.size() + 2)));
    replies_.push_back({due, reply});
}

void LinkServer::WriteTerminal(Clock::time_point now) {
    // Only the front is examined, so replies leave in the order of their requests even if a later
    // one falls due sooner.
    while (!replies_.empty() && replies_.front().due <= now) {
        Log('<', replies_.front().bytes);
        output_ += replies_.front().bytes;
        replies_.pop_front();
    }
    if (output_.empty() || master_ < 0) {
        return;
    }
    size_t allowed = output_.size();
    if (options_.baud > 0) {
        auto byteTime = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(WireSeconds(1)));
        if (nextByte_ + byteTime < now) {
            // Without this, a long silence would count as credit and the next reply would go out
            // in one burst.
            nextByte_ = now;  // the line was idle
        }
        if (nextByte_ > now) {
            return;
        }
        // After the reset above, now is at most one byte time past nextByte_. The quotient is
        // therefore 0, or 1 when exactly one byte time has passed, which allows one or two bytes.
        allowed = std::min<size_t>(output_.size(), 1 + (now - nextByte_) / byteTime);
    }
    ssize_t n = write(master_, output_.data(), allowed);
    if (n > 0) {
        // A partial write leaves the rest in output_, and the line time below is charged only for
        // bytes that were accepted.
        output_.erase(0, static_cast<size_t>(n));
        if (options_.baud > 0) {
            nextByte_ += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(WireSeconds(static_cast<size_t>(n))));
        }
    }
}

// Completes the disconnection that HandleLine requested, once both queues are empty. Run calls it
// every round, so it measures the wait by timestamps instead of sleeping.
void LinkServer::FinishDrop(Clock::time_point now) {
    if (!dropAfterOutput_ || !output_.empty() || !replies_.empty() || master_ < 0) {
        return;
    }
    // Closing the master throws away what the other side has not read yet:
    // let the last reply arrive (the terminal passes bytes on a little
    // later than they are written) and be read first.
    if (!dropWaitStarted_) {
        dropWaitStarted_ = true;
        dropWaitSince_ = now;
    }
    int unread = clientPresent_ ? UnreadBytes() : 0;
    auto waited = now - dropWaitSince_;
    // With nothing unread the link goes down after 200 ms; a program that does not read its last
    // reply can hold it up for two seconds at most.
    if ((unread == 0 && waited > std::chrono::milliseconds(200)) || waited > kReopenPause * 2) {
        DropLink();
    }
}

int LinkServer::UnreadBytes() const {
    // Asked of a second opening of the program's end, which the program keeps open meanwhile.
    int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        return 0;
    }
    // Stays zero if the query fails, so a failure reads as nothing left and FinishDrop is not held
    // up.
    int unread = 0;
    ioctl(slave, FIONREAD, &unread);
    close(slave);
    return unread;
}

void LinkServer::ClientLeft() {
    // A request of the program that closed the line is not repeated by the
    // next one, and its replies are not for it.
    Log('#', "line closed by the program");
    clientPresent_ = false;
    haveLast_ = false;
    input_.clear();
    output_.clear();
    replies_.clear();
    // Clearing the strings empties only this process's queues; bytes already handed to the
    // terminal have to be discarded there. A pending disconnection stays set and can now finish,
    // as both queues are empty.
    tcflush(master_, TCIOFLUSH);
}

// Accepts until the non-blocking socket has no more connections. The new descriptors are
// non-blocking as well, so a client that does not read its answers cannot stall the loop.
void LinkServer::AcceptControl() {
    for (;;) {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        clients_.push_back({fd, {}, {}});
    }
}

// Handles one read per call, and poll reports any remaining bytes again. Closing only marks the
// client with fd -1; Run removes the entry later, since it is still walking the list.
void LinkServer::ServeControl(ControlClient& client, short events) {
    if (events & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[1024];
        ssize_t n = read(client.fd, buffer, sizeof buffer);
        if (n <= 0) {
            close(client.fd);
            client.fd = -1;
            return;
        }
        client.input.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = client.input.find('\n')) != std::string::npos) {
            std::string line = client.input.substr(0, end);
            client.input.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The instrument is brought up to the present first, so the command acts on its
            // current state and not on that of the last loop round.
            instrument_.AdvanceTo(SimulatedNow(Clock::now()));
            std::string answer = RunControlCommand(line, *this);
            Log('#', "control: " + line + " -> " + answer);
            client.output += answer + "\n";
        }
        if (client.input.size() > kMaxLine) {
            client.output += "error: line too long\n";
            client.input.clear();
        }
    }
    if (!client.output.empty()) {
        ssize_t n = write(client.fd, client.output.data(), client.output.size());
        if (n > 0) {
            client.output.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN) {
            close(client.fd);
            client.fd = -1;
        }
    }
}

// Runs until stop is set, which is checked once per round; it is volatile so that a change from a
// signal handler is seen. A poll failure other than an interruption also ends the loop.
void LinkServer::Run(const volatile int& stop) {
    while (!stop) {
        auto now = Clock::now();
        if (master_ < 0 && now >= reopenAt_) {
            std::string error;
            if (!OpenTerminal(error)) {
                std::fprintf(stderr, "kv-emulator: %s\n", error.c_str());
                // A failed reopening is retried after a pause, while the control socket and the
                // simulated clock go on.
                reopenAt_ = now + kReopenPause;
            }
        }
        instrument_.AdvanceTo(SimulatedNow(now));
        WriteTerminal(now);
        FinishDrop(now);
        if (now - lastSave_ >= kSaveInterval) {
            // Moved forward even when nothing is saved, so the memory flag is examined at most
            // once per interval.
            lastSave_ = now;
            if (instrument_.TakeMemoryChanged() && saveState_) {
                saveState_();
            }
        }

        // Rebuilt each round in a fixed order: the master if polled, the listening socket if open,
        // then the clients. The recorded offsets are valid for this round only.
        std::vector<pollfd> fds;
        // With no program on the line the master reports the hang-up at once:
        // every other round leaves it out, so that the loop waits a little.
        const bool pollMaster = master_ >= 0 && !pollWithoutMaster_;
        if (pollMaster) {
            fds.push_back(
                {master_, static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)), 0});
        }
        size_t controlAt = fds.size();
        if (listen_ >= 0) {
            fds.push_back({listen_, POLLIN, 0});
        }
        size_t clientsAt = fds.size();
        for (const ControlClient& client : clients_) {
            fds.push_back(
                {client.fd, static_cast<short>(POLLIN | (client.output.empty() ? 0 : POLLOUT)), 0});
        }
        int timeout = pollWithoutMaster_ ? 5 : 50;  // the simulated clock ticks on
        if (!replies_.empty()) {
            auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(replies_.front().due - now);
            // The conversion cuts off fractions, so one is added to avoid waking too early: 3.7 ms
            // becomes 3, then 4. Overdue replies give 0, and the wait can only shorten the
            // timeout.
            timeout = std::clamp(static_cast<int>(wait.count()) + 1, 0, timeout);
        }
        if (!output_.empty() && options_.baud > 0) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextByte_ - now);
            timeout = std::clamp(static_cast<int>(wait.count()) + 1, 0, timeout);
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) {
                // Returns to the loop condition, so a signal that sets stop ends the loop without
                // another wait.
                continue;
            }
            std::fprintf(stderr, "kv-emulator: poll: %s\n", std::strerror(errno));
            return;
        }
        now = Clock::now();
        pollWithoutMaster_ = false;
        if (pollMaster) {
            // Reading comes before the hang-up check, so requests written just before the program
            // closed the line are still carried out, though their replies are discarded.
            if (fds[0].revents & POLLIN) {
                ReadTerminal(now);
            }
            if (master_ >= 0 && (fds[0].revents & POLLHUP)) {
                if (clientPresent_) {
                    ClientLeft();
                }
                pollWithoutMaster_ = true;
            } else if (master_ >= 0) {
                // No hang-up means that a program holds the other end open, even if it has sent
                // nothing yet.
                clientPresent_ = true;
            }
        }
        // Without a listening socket this offset would point at a client or past the end, so
        // listen_ is tested first.
        if (listen_ >= 0 && (fds[controlAt].revents & POLLIN)) {
            AcceptControl();
        }
        // Clients accepted just above have no poll entry yet; the bound on fds leaves them for the
        // next round.
        for (size_t i = 0; i + clientsAt < fds.size() && i < clients_.size(); ++i) {
            if (fds[clientsAt + i].revents) {
                ServeControl(clients_[i], fds[clientsAt + i].revents);
            }
        }
        // Closed clients are removed only after the loop, because erasing earlier would shift
        // clients_ against fds.
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                      [](const ControlClient& c) { return c.fd < 0; }),
                       clients_.end());
    }
}

}  // namespace qarn::emulator
