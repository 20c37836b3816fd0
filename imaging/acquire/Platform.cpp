#include "imaging/acquire/Platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <vector>

namespace bcr {
namespace platform {

size_t MaxPath() { return PATH_MAX; }

bool OwnModuleDirectory(std::string& dir) {
    dir.clear();
    Dl_info info{};
    struct link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&OwnModuleDirectory), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0) {
        return false;
    }
    std::string path;
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
        path = map->l_name;  // a shared library: the path it was loaded from
    } else {
        // The program itself: the link map has no name for it, and the name
        // it was started under may not hold a directory.
        std::vector<char> buf(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
        if (n <= 0) return false;
        path.assign(buf.data(), static_cast<size_t>(n));
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    dir = path.substr(0, slash + 1);
    return true;
}

void* LoadLibrary(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* BindFunction(void* library, const char* name) {
    return library != nullptr ? ::dlsym(library, name) : nullptr;
}

void FreeLibrary(void* library) {
    if (library != nullptr) ::dlclose(library);
}

void* LockMemory(void* handle) { return handle; }

bool UnlockMemory(void*) { return true; }

}  // namespace platform
}  // namespace bcr
