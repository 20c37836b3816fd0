// The launcher's installer-message channel, a Unix datagram socket, and the
// single-instance guard, a POSIX named semaphore.
//
//     InstanceGuard guard;
//     if (guard.Acquire(ChannelPath()) == InstanceGuard::kPresented) return 0;
//     MessageChannel channel;
//     channel.Open(ChannelPath());   // then watch channel.Fd(), call Receive()
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

// The semaphore every launcher creates.
constexpr const char* kInstanceSemaphore = "/Kaldo_MSetup_AboidDuplication";

// The socket of the running launcher: in $XDG_RUNTIME_DIR, else in a private
// directory /tmp/tessaro-UID (created with mode 0700).
std::string ChannelPath();

struct ChannelMessage {
    uint32_t message = 0;
    uint32_t code = 0;
    std::vector<unsigned char> sender;  // the sender's address, empty when it has none
};

// The answer to kPresentMessage when a window was presented.
constexpr uint32_t kPresentedCode = 1;

class MessageChannel {
public:
    MessageChannel() = default;
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;
    ~MessageChannel();

    // Binds the socket at `path` (a file left by an ended launcher is
    // replaced) and publishes it to the programs started later through the
    // environment. False when it cannot be bound.
    bool Open(const std::string& path);
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    // Every well-formed datagram waiting now.
    std::vector<ChannelMessage> Receive();
    // Answers `to` at its sender's address; false when it has none or is gone.
    bool Reply(const ChannelMessage& to, uint32_t message, uint32_t code);

private:
    int fd_ = -1;
    std::string path_;
};

// Sends one datagram to the socket at `path`; false when nobody listens.
bool SendToChannel(const std::string& path, uint32_t message, uint32_t code);

class InstanceGuard {
public:
    enum Outcome {
        kFirst,         // this launcher holds the semaphore
        kPresented,     // another launcher runs and presented its window
        kNotPresented,  // another launcher runs but presented no window in time
        kUnguarded,     // the semaphore belongs to someone we cannot reach or replace
    };
    InstanceGuard() = default;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

    // A semaphore whose launcher does not answer on `channelPath` is left
    // over from a launcher that crashed: it is replaced. A launcher that
    // listens is asked to present its window until it says it did, for up to
    // `presentWaitMs` (it may still be starting, or busy with a check).
    Outcome Acquire(const std::string& channelPath, int presentWaitMs = kPresentWaitMs);
    static constexpr int kPresentWaitMs = 10000;

private:
    bool owned_ = false;
};

}  // namespace tessaro
