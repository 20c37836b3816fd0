// Helpers shared by the page-image tests: a scratch directory, page files
// written with Leptonica, and the directory of the running test program.
#pragma once

#include <dirent.h>
#include <leptonica/allheaders.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace imgtest {

// readlink returns -1 on failure and writes no terminator, so the length is passed explicitly. On
// failure the path is empty, rfind gives npos, npos + 1 wraps to 0 and the result is "".
// "/a/b/test" gives "/a/b/".
inline std::string ProgramDirectory() {
    char buf[PATH_MAX + 1] = {0};
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

// A fresh directory removed (with its files and sub-directories) at the end.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/bcr-imaging-XXXXXX";
        // mkdtemp rewrites the Xs in tmpl in place, so tmpl then holds the created path.
        path_ = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~ScratchDir() { Remove(path_); }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    // Depth first: contents go before the rmdir of their own directory. lstat makes a link to a
    // directory be unlinked, not descended into.
    static void Remove(const std::string& path) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                const std::string child = path + "/" + name;
                struct stat st;
                if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    Remove(child);
                } else {
                    unlink(child.c_str());
                }
            }
            closedir(d);
        }
        rmdir(path.c_str());
    }
    std::string path_;
};

struct PixFree {
    // pixDestroy takes the address of a pointer and nulls it, so it is given the local copy.
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

// An 8-bit grey pix with value f(x, y).
inline PixPtr GreyPix(int w, int h, const std::function<int(int, int)>& f) {
    PixPtr pix(pixCreate(w, h, 8));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) pixSetPixel(pix.get(), x, y, static_cast<l_uint32>(f(x, y)));
    }
    return pix;
}

// A missing file yields an empty vector. The extra parentheses keep the line from parsing as a
// function declaration.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Binary mode, so bytes go out without newline translation.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// operator<< on std::string writes every character, embedded zero bytes included, so binary
// contents such as 16-bit samples survive.
inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace imgtest
