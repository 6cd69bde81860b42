/*
 * Runs helper programs as child processes for tests, and provides scratch folders and file
 * helpers. Spawn does the fork and exec for both ways of running: PeerProcess keeps the child and
 * reads it line by line until End reaps it, while RunCommand feeds, drains and reaps it in one
 * call. Before Start and after End a PeerProcess has its pid and descriptors at -1, so it can be
 * started again.
 */
#include "tests/peers/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Spawns with pipes for stdin and stdout; stderr stays the test's. The
// child gets SIGTERM when the test ends without stopping it (a failed
// assertion that aborts, a crash), so that no peer outlives its test and
// keeps ctest waiting on the output it shares.
int Spawn(const std::vector<std::string>& arguments, int& stdinFd, int& stdoutFd) {
    ::signal(SIGPIPE, SIG_IGN);  // a peer that ends early must not end the test
    int in[2];
    int out[2];
    int failure[2];  // carries errno when the program cannot be run
    if (::pipe2(in, O_CLOEXEC) != 0) {
        return -1;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            ::close(fd);
        }
        return -1;
    }
    // Built before the fork, because growing a vector allocates memory, which the child must not
    // do. The pointers refer to the strings in `arguments`, and execvp needs the closing null.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Taken before the fork: a parent that dies before the child's prctl call triggers no signal,
    // but getppid then gives another pid.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until the program runs.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127);  // the test is already gone
        }
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execvp(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(failure[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(failure[1]);
    // Waits for the outcome of the exec: success closes the child's O_CLOEXEC copy and read gives
    // 0, failure delivers the errno bytes. The parent's own write end has to be closed first, or
    // the end of the pipe would never come.
    int error = 0;
    ssize_t got;
    while ((got = ::read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(failure[0]);
    // A failed fork also reads 0 here, so pid is tested as well. After a failed exec the child has
    // to be reaped.
    if (pid < 0 || got > 0) {
        if (pid > 0) {
            ::waitpid(pid, nullptr, 0);
        }
        ::close(in[1]);
        ::close(out[0]);
        return -1;
    }
    stdinFd = in[1];
    stdoutFd = out[0];
    return pid;
}

}  // namespace

std::filesystem::path PeerScript(const std::string& name) {
    const char* source = std::getenv("QARN_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "tests" / "peers" / name;
}

PeerProcess::~PeerProcess() {
    Stop();
}

bool PeerProcess::Start(const std::vector<std::string>& arguments, int timeoutMs) {
    Stop();
    pid_ = Spawn(arguments, stdinFd_, stdoutFd_);
    if (pid_ < 0) {
        return false;
    }
    auto line = NextLine(timeoutMs);
    if (!line) {
        Stop();
        return false;
    }
    firstLine_ = *line;
    const int port = std::atoi(line->c_str());
    // "8080" gives 8080, while "ready" (atoi gives 0) and "70000" (above 65535) give port 0. The
    // peer still counts as started, because a line came.
    port_ = port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
    return true;
}

std::optional<std::string> PeerProcess::NextLine(int timeoutMs) {
    if (stdoutFd_ < 0) {
        return std::nullopt;
    }
    std::string line;
    // One deadline covers the whole line, so a peer that trickles bytes cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{stdoutFd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        // One byte at a time, so that nothing after the line break is taken and the next call
        // begins at the next line.
        char c = 0;
        if (::read(stdoutFd_, &c, 1) != 1) {
            return std::nullopt;
        }
        line.push_back(c);
    }
    line.pop_back();
    return line;
}

void PeerProcess::Stop() {
    End(true);
}

void PeerProcess::Terminate() {
    End(false);
}

void PeerProcess::End(bool stdinFirst) {
    if (stdinFd_ >= 0) {
        ::close(stdinFd_);  // a peer ends when its stdin closes
        stdinFd_ = -1;
    }
    firstLine_.clear();
    if (pid_ > 0) {
        // A moment to end by itself, then asked to, then made to.
        int status = 0;
        bool ended = false;
        // 0 stands for no signal, just waiting. Each round polls 50 times, 20 ms apart, about one
        // second; Terminate skips the first round.
        for (const int signal : {0, SIGTERM, SIGKILL}) {
            if (signal == 0 && !stdinFirst) {
                continue;
            }
            if (signal != 0) {
                ::kill(pid_, signal);
            }
            for (int i = 0; i < 50 && !ended; ++i) {
                ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
                if (!ended) {
                    ::usleep(20000);
                }
            }
            if (ended) {
                break;
            }
        }
        if (!ended) {
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // Closed only after the child is gone, so a peer that still prints while it ends does not
    // write into a pipe without a reader.
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
        stdoutFd_ = -1;
    }
    port_ = 0;
}

int RunCommand(const std::vector<std::string>& arguments, std::string& output,
               const std::string& input) {
    output.clear();
    int stdinFd = -1;
    int stdoutFd = -1;
    const int pid = Spawn(arguments, stdinFd, stdoutFd);
    if (pid < 0) {
        return -1;
    }
    // Small inputs only: written whole before the output is read.
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t put = ::write(stdinFd, input.data() + done, input.size() - done);
        // A command that exits without reading its input makes write fail with EPIPE, as Spawn
        // ignores SIGPIPE; its output and status are still collected.
        if (put <= 0) {
            break;
        }
        done += static_cast<size_t>(put);
    }
    ::close(stdinFd);
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(stdoutFd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output.append(chunk, static_cast<size_t>(got));
    }
    ::close(stdoutFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and `path_` is
    // set only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qarn-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload reports a failed removal instead of throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string XmlRpcAsJson(const std::string& document, const std::filesystem::path& scratch) {
    WriteFileBytes(scratch, document);
    std::string output;
    if (RunCommand({"python3", PeerScript("xmlrpc_peer.py").string(), "loads", scratch.string()},
                   output) != 0) {
        return {};
    }
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}
