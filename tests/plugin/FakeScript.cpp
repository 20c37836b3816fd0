// Scripts the stand-in page-image component from a file each time it is
// loaded (the plug-in loads it for every read): the file named by
// BCR_FAKE_SCRIPT holds "key value" lines for FakeSet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" void FakeReset();
extern "C" void FakeSet(const char* key, int32_t value);

namespace {

__attribute__((constructor)) void ReadScript() {
    FakeReset();
    const char* path = std::getenv("BCR_FAKE_SCRIPT");
    if (path == nullptr) return;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return;
    char key[64];
    int value = 0;
    while (std::fscanf(file, "%63s %d", key, &value) == 2) FakeSet(key, value);
    std::fclose(file);
}

}  // namespace
