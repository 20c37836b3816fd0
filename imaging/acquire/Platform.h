// The operating-system services page acquisition needs: the directory of the
// module that holds this code, loading a library and binding its functions,
// and locking a bitmap handle's memory.
#pragma once

#include <cstddef>
#include <string>

namespace bcr {
namespace platform {

// Longest path the system accepts, terminating NUL included.
size_t MaxPath();

// The directory, with a trailing '/', of the shared library or program this
// code is linked into. False when it cannot be found.
bool OwnModuleDirectory(std::string& dir);

// Loads a library by path; its own dependencies are found through its run
// path. Null on failure.
void* LoadLibrary(const std::string& path);
void* BindFunction(void* library, const char* name);
void FreeLibrary(void* library);

// A bitmap handle of the page-image component is the address of its one
// memory block: locking returns that address (null for a null handle), and
// unlocking always succeeds.
void* LockMemory(void* handle);
bool UnlockMemory(void* handle);

}  // namespace platform
}  // namespace bcr
