/*
 * Gives the launcher a Unix datagram socket on which installers report and a named semaphore that
 * keeps one launcher per user session running. Acquire runs first: it creates the semaphore, or
 * asks the launcher already bound at the channel path to present its window, and replaces a
 * semaphore nobody answers for. Open then binds the channel and exports its address and message
 * number, so only programs started after Open can find it. Receive drains the non-blocking socket,
 * and Reply answers a sender through the address Receive kept. SendToChannel and AskToPresent send
 * from sockets of their own.
 */
#include "platform/Channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instmsg/Datagram.h"

namespace tessaro {

namespace {

constexpr const char* kSocketName = "/tessaro.sock";
constexpr int kContactAttempts = 10;  // a launcher that just started may not listen yet
constexpr int kContactPauseMs = 100;

// Paths of sun_path's size or longer are refused so the terminating zero always fits; memcpy
// copies it along.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string ChannelPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + kSocketName;
    // Without a runtime directory, a per-user directory under /tmp is used; mkdir fails harmlessly
    // when it exists, and the checks below decide.
    const std::string directory = "/tmp/tessaro-" + std::to_string(getuid());
    mkdir(directory.c_str(), 0700);
    struct stat info;
    // lstat does not follow a symbolic link, so a link planted at this name fails the directory
    // test; any group or other permission bit also refuses it.
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        // An empty path makes Open and SendToChannel fail at once.
        return "";  // not ours: no channel rather than one others could read
    }
    return directory + kSocketName;
}

MessageChannel::~MessageChannel() {
    if (fd_ >= 0) {
        close(fd_);
        // The socket file is removed only by the channel that bound it.
        unlink(path_.c_str());
    }
}

bool MessageChannel::Open(const std::string& path) {
    sockaddr_un address;
    if (path.empty() || !MakeAddress(path, address)) return false;
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    // bind fails on an existing file, so a socket file left behind is removed first.
    unlink(path.c_str());
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    path_ = path;
    char message[16];
    // The number is exported in hexadecimal, the form the helper library reads back.
    std::snprintf(message, sizeof message, "%X", kLauncherMessage);
    setenv(kWindowEnv, path_.c_str(), 1);
    setenv(kMessageEnv, message, 1);
    return true;
}

std::vector<ChannelMessage> MessageChannel::Receive() {
    std::vector<ChannelMessage> messages;
    unsigned char bytes[64];
    ssize_t got;
    sockaddr_un sender;
    socklen_t senderSize = sizeof sender;
    // The loop ends when recvfrom fails, usually because the non-blocking socket is empty; a
    // datagram longer than 64 bytes is cut to 64 and left to DecodeDatagram to judge.
    while (fd_ >= 0 && (got = recvfrom(fd_, bytes, sizeof bytes, 0,
                                       reinterpret_cast<sockaddr*>(&sender), &senderSize)) >= 0) {
        ChannelMessage received;
        if (DecodeDatagram(bytes, static_cast<size_t>(got), received.message, received.code)) {
            // An unbound sender reports no more than its address family; only a real address is
            // kept, which Reply needs.
            if (senderSize > sizeof(sa_family_t) && senderSize <= sizeof sender) {
                const auto* start = reinterpret_cast<const unsigned char*>(&sender);
                received.sender.assign(start, start + senderSize);
            }
            messages.push_back(received);
        }
        // recvfrom overwrote the length, so it is reset before the next call.
        senderSize = sizeof sender;
    }
    return messages;
}

bool MessageChannel::Reply(const ChannelMessage& to, uint32_t message, uint32_t code) {
    if (fd_ < 0 || to.sender.empty()) return false;
    unsigned char bytes[kDatagramSize];
    EncodeDatagram(message, code, bytes);
    // The stored bytes are reused as the destination, so the answer reaches the socket that sent
    // the request.
    return sendto(fd_, bytes, sizeof bytes, 0, reinterpret_cast<const sockaddr*>(to.sender.data()),
                  static_cast<socklen_t>(to.sender.size())) == static_cast<ssize_t>(sizeof bytes);
}

bool SendToChannel(const std::string& path, uint32_t message, uint32_t code) {
    sockaddr_un address;
    if (path.empty() || !MakeAddress(path, address)) return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    unsigned char bytes[kDatagramSize];
    EncodeDatagram(message, code, bytes);
    const ssize_t sent = sendto(fd, bytes, sizeof bytes, 0,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    return sent == static_cast<ssize_t>(sizeof bytes);
}

InstanceGuard::~InstanceGuard() {
    if (owned_) sem_unlink(kInstanceSemaphore);
}

namespace {

enum class PresentAnswer { kNobodyListens, kPresented, kNoWindow };

// Asks the launcher at `path` to present its window, again every
// kContactPauseMs, until it answers that it did or `waitMs` have passed.
PresentAnswer AskToPresent(const std::string& path, int waitMs) {
    sockaddr_un address;
    if (path.empty() || !MakeAddress(path, address)) return PresentAnswer::kNobodyListens;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return PresentAnswer::kNobodyListens;
    // An address of our own in the abstract namespace, so the answer can come back.
    const sa_family_t family = AF_UNIX;
    // Binding with only the family's length makes Linux choose the address.
    bind(fd, reinterpret_cast<const sockaddr*>(&family), sizeof family);
    unsigned char request[kDatagramSize];
    EncodeDatagram(kPresentMessage, 0, request);
    PresentAnswer answer = PresentAnswer::kNobodyListens;
    // Rounds are counted, not time: with waitMs 10000 there are at most 101 rounds of one request
    // each.
    for (int waitedMs = 0; waitedMs <= waitMs; waitedMs += kContactPauseMs) {
        // A full queue (EAGAIN) means a launcher that does not read: it listens.
        const ssize_t sent = sendto(fd, request, sizeof request, MSG_DONTWAIT,
                                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent == static_cast<ssize_t>(sizeof request) || (sent < 0 && errno == EAGAIN)) {
            answer = PresentAnswer::kNoWindow;
        } else if (answer == PresentAnswer::kNoWindow) {
            answer = PresentAnswer::kNobodyListens;  // it listened and has gone since
            break;
        } else if (waitedMs >= kContactAttempts * kContactPauseMs) {
            break;  // a launcher that just started may not listen yet
        }
        pollfd ready = {fd, POLLIN, 0};
        // A timeout or poll failure simply starts the next round and sends the request again.
        if (poll(&ready, 1, kContactPauseMs) <= 0) continue;
        unsigned char reply[64];
        uint32_t message = 0, code = 0;
        const ssize_t got = recv(fd, reply, sizeof reply, 0);
        // Any other datagram is dropped and the next round begins.
        if (got > 0 && DecodeDatagram(reply, static_cast<size_t>(got), message, code) &&
            message == kPresentMessage && code == kPresentedCode) {
            answer = PresentAnswer::kPresented;
            break;
        }
    }
    close(fd);
    return answer;
}

}  // namespace

InstanceGuard::Outcome InstanceGuard::Acquire(const std::string& channelPath, int presentWaitMs) {
    for (int round = 0; round < 2; ++round) {
        // O_EXCL makes creation the test: exactly one launcher succeeds, and only the name's
        // existence matters, so the handle is closed at once.
        sem_t* semaphore = sem_open(kInstanceSemaphore, O_CREAT | O_EXCL, 0600, 1);
        if (semaphore != SEM_FAILED) {
            sem_close(semaphore);
            owned_ = true;
            return kFirst;
        }
        if (errno != EEXIST) return kUnguarded;
        switch (AskToPresent(channelPath, presentWaitMs)) {
            case PresentAnswer::kPresented:
                return kPresented;
            case PresentAnswer::kNoWindow:
                return kNotPresented;
            case PresentAnswer::kNobodyListens:
                break;
        }
        // A semaphore whose owner does not listen is removed and the second round tries to create
        // it again; failing twice yields kUnguarded.
        if (sem_unlink(kInstanceSemaphore) != 0) return kUnguarded;
    }
    return kUnguarded;
}

}  // namespace tessaro
