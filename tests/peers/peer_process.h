#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The C++ side of the test peers in this folder: starting a python3 peer as a
// child process, reading the port it prints, running a helper to completion,
// and a scratch folder per test.

// Path of a peer script of tests/peers (found through QARN_SOURCE_DIR, which
// ctest sets for every test).
std::filesystem::path PeerScript(const std::string& name);

// A peer that prints one line on stdout when it is ready (a server its port)
// and runs until its stdin closes. Stopped (and waited for) when destroyed:
// stdin closed, then SIGTERM, then SIGKILL, a second apart.
class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts `arguments` (the program first, found on PATH) and waits up to
    // `timeoutMs` for its first line. False when it does not come.
    bool Start(const std::vector<std::string>& arguments, int timeoutMs = 30000);
    void Stop();
    // For a peer that does not watch its stdin: SIGTERM at once, then SIGKILL.
    void Terminate();
    // The next line the peer prints, without its line break; nothing when
    // none comes within `timeoutMs`.
    std::optional<std::string> NextLine(int timeoutMs);
    // The first line, without its line break.
    const std::string& FirstLine() const { return firstLine_; }
    // The first line as a port number; 0 when it is none.
    uint16_t Port() const { return port_; }
    bool Running() const { return pid_ > 0; }

  private:
    void End(bool stdinFirst);

    int pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    uint16_t port_ = 0;
    std::string firstLine_;
};

// Runs a command to its end with `input` on its stdin; gives its stdout and
// exit status (-1 when it could not be run or was killed).
int RunCommand(const std::vector<std::string>& arguments, std::string& output,
               const std::string& input = {});

// A fresh folder under the system's temporary folder, removed with everything
// in it when destroyed.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A methodCall or methodResponse as Python's own XML-RPC implementation reads
// it, as the JSON that "xmlrpc_peer.py loads" prints (one line); `scratch` is
// the file it is written to first. Empty when Python cannot read it.
std::string XmlRpcAsJson(const std::string& document, const std::filesystem::path& scratch);

// The names of the entries of `folder`, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

// Whole-file helpers for tests.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
