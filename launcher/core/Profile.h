// Profile (INI) files read with the semantics of the system's profile
// functions:
//   - section and key names are compared without regard to ASCII case, with
//     blanks and tabs around them ignored, in the file and in the request
//     alike (a requested key " BtnCfmExec3" finds "BtnCfmExec3");
//   - the first section of a name is the only one consulted, and the first
//     key of a name in it wins;
//   - values are trimmed of blanks and tabs, and one pair of matching quotes
//     around the whole value is removed;
//   - GetString truncates to the buffer size the caller names (size - 1
//     bytes), GetInt reads an optional sign and the leading decimal digits
//     (0 when there are none, clamped to the int range);
//   - a missing section or key gives the caller's default; a missing file
//     reads as empty.
// Lines are "[section]", "key=value", or comments starting with ';'. Bytes
// are kept as they are (menu texts are converted by their page's character
// set later). Small enough to own: the usual INI libraries merge repeated
// sections, keep the last key or reject lines these files contain.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tessaro {

class Profile {
public:
    Profile() = default;
    // Parses the bytes of a file.
    explicit Profile(const std::string& bytes);

    bool HasSection(const std::string& section) const;
    bool HasKey(const std::string& section, const std::string& key) const;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback, size_t bufferSize) const;
    int GetInt(const std::string& section, const std::string& key, int fallback) const;
    bool Empty() const { return sections_.empty(); }

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    const Section* FindSection(const std::string& section) const;
    const std::string* FindValue(const std::string& section, const std::string& key) const;

    std::vector<Section> sections_;
};

// Helpers shared with the field readers.
std::string TrimBlanks(const std::string& text);
bool EqualsNoCase(const std::string& a, const std::string& b);
// The leading decimal integer of `text` (optional blanks and sign first);
// 0 when there is none; clamped to the int range.
int LeadingInt(const std::string& text);

}  // namespace tessaro
