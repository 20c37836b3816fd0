// The datagram an installer (through "InstMsg") or a second launcher sends to
// a launcher's socket: a tag, the message number and the code, each a 32-bit
// word in the machine's order (sender and receiver share the machine).
#pragma once

#include <cstdint>
#include <cstring>

namespace tessaro {

constexpr uint32_t kDatagramTag = 0x47534D4Bu;  // "KMSG"
constexpr size_t kDatagramSize = 12;

// The launcher's registered message "Post Custom Message To Launcher".
constexpr uint32_t kLauncherMessage = 0xC0DEu;
// A second launcher asks the running one to present its window.
constexpr uint32_t kPresentMessage = 0xC0DFu;

// Environment of the programs a launcher starts: its socket and message.
constexpr const char* kWindowEnv = "KMSG_LAUNCHER_WINDOW";
constexpr const char* kMessageEnv = "KMSG_LAUNCHER_MESSAGE";

inline void EncodeDatagram(uint32_t message, uint32_t code, unsigned char* out) {
    const uint32_t words[3] = {kDatagramTag, message, code};
    std::memcpy(out, words, kDatagramSize);
}

inline bool DecodeDatagram(const unsigned char* bytes, size_t size, uint32_t& message,
                           uint32_t& code) {
    if (size != kDatagramSize) return false;
    uint32_t words[3];
    std::memcpy(words, bytes, kDatagramSize);
    if (words[0] != kDatagramTag) return false;
    message = words[1];
    code = words[2];
    return true;
}

}  // namespace tessaro
