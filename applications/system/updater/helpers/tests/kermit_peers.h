#pragma once
// Real Kermit receivers for interop tests: a pty pair made by socat, with
// gkermit or C-Kermit receiving on one end in a folder of its own. Every
// process started here is ended by its own id.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kermit_peers {

inline pid_t spawn(const std::vector<std::string>& argv, const std::string& folder) {
    std::vector<std::string> words{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\" 2>/dev/null", folder};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for(auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Waits up to `timeout` for the process to end; its exit status, or -1.
inline int wait_for(pid_t& pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while(pid > 0) {
        int status = 0;
        if(waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if(std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

inline void end(pid_t& pid) {
    if(pid <= 0) return;
    kill(pid, SIGTERM);
    if(wait_for(pid, std::chrono::seconds(2)) == -1 && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

enum class Kind { GKermit, CKermit };

inline const char* kind_name(Kind kind) {
    return kind == Kind::GKermit ? "gkermit" : "ckermit";
}

// A pty pair with a receiver on end B; end A is the sender's.
class Peer {
public:
    Peer(Kind kind, std::vector<std::string> extra_args = {}) {
        char pattern[] = "/tmp/kermit_peer_XXXXXX";
        folder_ = mkdtemp(pattern);
        link_a_ = folder_ + "/A";
        link_b_ = folder_ + "/B";
        out_ = folder_ + "/out";
        std::filesystem::create_directory(out_);
        socat_ = spawn({"socat", "pty,raw,echo=0,link=" + link_a_, "pty,raw,echo=0,link=" + link_b_}, folder_);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while(!(std::filesystem::exists(link_a_) && std::filesystem::exists(link_b_)) &&
              std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> argv;
        if(kind == Kind::GKermit) {
            argv = {"sh", "-c", "exec gkermit -q -r -i -P \"$@\" < \"$0\" > \"$0\"", link_b_};
        } else {
            argv = {"kermit", "-Y", "-B", "-q", "-l", link_b_, "-b", "115200", "-i", "-P", "-r"};
        }
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        receiver_ = spawn(argv, out_);
    }

    ~Peer() {
        end(receiver_);
        end(socat_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    bool ready() const { return socat_ > 0 && receiver_ > 0 && std::filesystem::exists(link_a_); }
    const std::string& sender_end() const { return link_a_; }
    // The receiver's exit status once it has ended, -1 if it is still running.
    int wait(std::chrono::milliseconds timeout) { return wait_for(receiver_, timeout); }
    std::vector<uint8_t> received(const std::string& name) const {
        std::ifstream in(out_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> received_names() const {
        std::vector<std::string> names;
        for(auto& entry : std::filesystem::directory_iterator(out_)) names.push_back(entry.path().filename());
        return names;
    }

private:
    std::string folder_, link_a_, link_b_, out_;
    pid_t socat_ = -1;
    pid_t receiver_ = -1;
};

// Opens a pty end raw, non-blocking.
inline int open_raw(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if(fd < 0) return fd;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

} // namespace kermit_peers
