/*
 * Provides exported C entry points that an installer calls to reach the launcher that started it.
 * One takes an option's value out of a command line, one parses an unsigned 32-bit number, and one
 * sends a datagram with a message number and code to the launcher's socket. The socket path and
 * message number come from the arguments or, when these are empty or zero, from the environment
 * the launcher set. Each entry point returns 1 on success and 0 on failure.
 */
#include "instmsg/InstMsg.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "instmsg/Datagram.h"

namespace {

constexpr int kFailure = 0;
constexpr int kSuccess = 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The start of the value after `prefix` at the beginning of an argument;
// `quoted` when the argument or the value opens with a double quote.
const char* FindOption(const char* commandLine, const char* prefix, bool& quoted) {
    const size_t prefixLength = std::strlen(prefix);
    // An empty prefix would match at every position, so it is treated as not found.
    if (prefixLength == 0) return nullptr;
    for (const char* at = commandLine; (at = std::strstr(at, prefix)) != nullptr; ++at) {
        // A match counts only at the start of an argument: at the line's start, after a blank, or
        // after an opening quote that itself starts an argument. Otherwise the search resumes one
        // character on.
        const bool plainStart = at == commandLine || IsBlank(at[-1]);
        const bool quotedStart =
            at > commandLine && at[-1] == '"' && (at - 1 == commandLine || IsBlank(at[-2]));
        if (!plainStart && !quotedStart) continue;
        const char* value = at + prefixLength;
        quoted = quotedStart || *value == '"';
        // A quote right after the prefix is stepped over. For example, with prefix /P=, both
        // `"/P=a b"` and `/P="a b"` give a quoted value starting at a.
        return *value == '"' ? value + 1 : value;
    }
    return nullptr;
}

bool SendDatagram(const char* path, uint32_t message, uint32_t code) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminator.
    if (std::strlen(path) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    unsigned char bytes[tessaro::kDatagramSize];
    tessaro::EncodeDatagram(message, code, bytes);
    const ssize_t sent = sendto(fd, bytes, sizeof bytes, 0,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    // A short send counts as failure; the descriptor is closed either way.
    return sent == static_cast<ssize_t>(sizeof bytes);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int kMSGGetCommandParam(const char* commandLine,
                                                               const char* prefix, char* buffer,
                                                               int bufferSize) {
    if (commandLine == nullptr || prefix == nullptr || buffer == nullptr || bufferSize < 1) {
        return kFailure;
    }
    // The buffer is cleared first, so every failure after the argument checks leaves an empty
    // string.
    buffer[0] = '\0';
    bool quoted = false;
    const char* value = FindOption(commandLine, prefix, quoted);
    if (value == nullptr) return kFailure;
    size_t length = 0;
    // The value ends at the end of the line or at a quote; an unquoted value also ends at a blank.
    while (value[length] != '\0' && value[length] != '"' && (quoted || !IsBlank(value[length]))) {
        ++length;
    }
    // Longer values are cut to bufferSize - 1 bytes and still succeed: with bufferSize 3, abcd
    // gives ab.
    if (length > static_cast<size_t>(bufferSize - 1)) length = bufferSize - 1;
    std::memcpy(buffer, value, length);
    buffer[length] = '\0';
    return kSuccess;
}

__attribute__((visibility("default"))) int kMSGStringToDword(const char* text, int base,
                                                             uint32_t* value) {
    if (text == nullptr || value == nullptr || base < 2 || base > 36) return kFailure;
    while (*text == ' ' || *text == '\t') ++text;
    // Signs are refused because strtoull would accept a leading minus and negate the result.
    if (*text == '-' || *text == '+' || *text == '\0') return kFailure;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, base);
    // The whole rest of the text must be digits, so trailing blanks fail. In base 16, FFFFFFFF
    // passes and 100000000 fails for exceeding UINT32_MAX.
    if (end == text || *end != '\0' || errno == ERANGE || number > UINT32_MAX) return kFailure;
    *value = static_cast<uint32_t>(number);
    return kSuccess;
}

__attribute__((visibility("default"))) int kMSGPostMessage(const char* window, uint32_t message,
                                                           uint32_t code) {
    // A null or empty window falls back to the socket path in the environment.
    if (window == nullptr || *window == '\0') window = std::getenv(tessaro::kWindowEnv);
    if (window == nullptr || *window == '\0') return kFailure;
    if (message == 0) {
        const char* fromEnvironment = std::getenv(tessaro::kMessageEnv);
        // Message 0 takes the number from the environment, read as hexadecimal.
        if (fromEnvironment == nullptr || !kMSGStringToDword(fromEnvironment, 16, &message)) {
            return kFailure;
        }
    }
    return SendDatagram(window, message, code) ? kSuccess : kFailure;
}

}  // extern "C"
