/*
 * Parses INI-style text into ordered sections of key/value pairs and answers lookups on them. The
 * constructor splits the bytes into lines, dropping a UTF-8 byte-order mark and trailing carriage
 * returns. It trims blanks, skips empty and ';' lines, opens a section at each '[' line, and
 * stores each "key=value" line under the latest section. Lookups trim the requested names and
 * compare ASCII letters without case, returning the first match, so duplicate sections or keys
 * resolve to the earliest one.
 */
#include "core/Profile.h"

#include <climits>

namespace tessaro {

namespace {

// Only space and tab count as blanks; other whitespace is kept.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Unquote(const std::string& value) {
    // One pair of matching quotes is stripped: "\"a b\"" gives "a b", while a lone "\"" or
    // mismatched "'a\"" stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // UTF-8 byte-order mark
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // A text ending in '\n' yields no empty last line, because start then equals the size.
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string TrimBlanks(const std::string& text) {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) ++first;
    size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Reads an optional sign and the digits after leading blanks and ignores the rest: "  -12px" gives
// -12, and "abc" gives 0.
int LeadingInt(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        // Holding the value at INT_MAX + 1 prevents long long overflow on long digit runs and
        // still reaches INT_MIN: "-99999999999" gives INT_MIN, and "99999999999" gives INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

Profile::Profile(const std::string& bytes) {
    for (const std::string& rawLine : SplitLines(bytes)) {
        std::string line = TrimBlanks(rawLine);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // A header without ']' takes the rest of the line as its name.
            std::string name =
                line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            sections_.push_back(Section{TrimBlanks(name), {}});
            continue;
        }
        size_t equals = line.find('=');
        // Lines without '=' and keys that appear before any section header are dropped.
        if (equals == std::string::npos || sections_.empty()) continue;
        // Unquoting after trimming keeps blanks inside quotes: key = " a " stores " a ".
        sections_.back().keys.emplace_back(TrimBlanks(line.substr(0, equals)),
                                           Unquote(TrimBlanks(line.substr(equals + 1))));
    }
}

const Profile::Section* Profile::FindSection(const std::string& section) const {
    const std::string wanted = TrimBlanks(section);
    for (const Section& candidate : sections_) {
        if (EqualsNoCase(candidate.name, wanted)) return &candidate;
    }
    return nullptr;
}

const std::string* Profile::FindValue(const std::string& section, const std::string& key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) return nullptr;
    const std::string wanted = TrimBlanks(key);
    for (const auto& entry : found->keys) {
        if (EqualsNoCase(entry.first, wanted)) return &entry.second;
    }
    return nullptr;
}

bool Profile::HasSection(const std::string& section) const {
    return FindSection(section) != nullptr;
}

bool Profile::HasKey(const std::string& section, const std::string& key) const {
    return FindValue(section, key) != nullptr;
}

std::string Profile::GetString(const std::string& section, const std::string& key,
                               const std::string& fallback, size_t bufferSize) const {
    const std::string* value = FindValue(section, key);
    std::string text = value != nullptr ? *value : fallback;
    // A buffer size of 0 gives an empty string. Otherwise at most bufferSize - 1 bytes are kept,
    // so a size of 4 keeps "abc" of "abcdef".
    if (bufferSize == 0) return std::string();
    if (text.size() > bufferSize - 1) text.resize(bufferSize - 1);
    return text;
}

int Profile::GetInt(const std::string& section, const std::string& key, int fallback) const {
    const std::string* value = FindValue(section, key);
    // A missing key gives the fallback, but a present key with no digits gives 0.
    return value != nullptr ? LeadingInt(*value) : fallback;
}

}  // namespace tessaro
