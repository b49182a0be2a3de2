/*
 * Command-line helpers for the asset tools: strict decimal parsing, writing a whole file with an
 * error message, and a uniform error exit.
 */
#pragma once
// Small helpers shared by the asset tools' command lines.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace assets {

// Rejects empty text, a leading sign, trailing characters, range errors and values above max, and
// on rejection leaves *value untouched.
inline bool parse_unsigned(const std::string& text, unsigned long max, unsigned long* value) {
    if(text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if(*end != '\0' || errno != 0 || parsed > max) return false;
    *value = parsed;
    return true;
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& data, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    // Testing the stream after close covers open, write and flush failures together.
    if(!out) {
        *error = path + ": cannot write";
        return false;
    }
    return true;
}

// Prints "tool: message" to stderr and returns exit status 1.
inline int fail(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return 1;
}

} // namespace assets
