/* The installer helper library "InstMsg" (libInstMsg.so): setup programs and
 * child launchers report to a launcher through it.
 *
 * A launcher is addressed by its socket path (the "window"). A launcher
 * hands its own address and message number to the programs it starts in the
 * environment (KMSG_LAUNCHER_WINDOW, KMSG_LAUNCHER_MESSAGE in hexadecimal);
 * a child launcher gets its parent's on the command line as "+W:" and "+M:".
 *
 * No call allocates anything the caller must free. Every call returns 1 on
 * success and 0 on failure. */
#ifndef INSTMSG_H
#define INSTMSG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the text that follows `prefix` on `commandLine` (up to the next
 * blank, or inside double quotes when it starts with one) into `buffer`,
 * truncated to bufferSize - 1 bytes and terminated. 0 when the prefix is
 * absent or an argument is null or bufferSize is below 1. */
int kMSGGetCommandParam(const char* commandLine, const char* prefix, char* buffer, int bufferSize);

/* Reads `text` (blanks first allowed, "0x" allowed in base 16) as an
 * unsigned 32-bit number in `base` (2..36) into *value. 0 when the text has
 * no digit, has trailing characters, or overflows. */
int kMSGStringToDword(const char* text, int base, uint32_t* value);

/* Sends `code` as `message` to the launcher at `window` (a socket path). A
 * null or empty window means the launcher that started this program, and a
 * message of 0 its message number (both from the environment). */
int kMSGPostMessage(const char* window, uint32_t message, uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
