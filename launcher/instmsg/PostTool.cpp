// instmsg-post CODE [WINDOW [MESSAGE]]: posts an installer code to a launcher
// through libInstMsg.so (by default the launcher that started the caller).
// Setup scripts on an installation medium report with it.
#include <cstdio>
#include <cstdlib>

#include "instmsg/InstMsg.h"

int main(int argc, char** argv) {
    uint32_t code = 0, message = 0;
    if (argc < 2 || argc > 4 || !kMSGStringToDword(argv[1], 10, &code) ||
        (argc == 4 && !kMSGStringToDword(argv[3], 16, &message))) {
        std::fprintf(stderr, "usage: instmsg-post CODE [WINDOW [MESSAGE-HEX]]\n");
        return 2;
    }
    if (!kMSGPostMessage(argc >= 3 ? argv[2] : nullptr, message, code)) {
        std::fprintf(stderr, "instmsg-post: no launcher to report to\n");
        return 1;
    }
    return 0;
}
