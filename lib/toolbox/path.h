#pragma once
// Path text helpers over VoraString. Paths use "/" and carry no trailing "/".
#include "vora/core/vora_string.h"

// Trims space, "\n", "\r" and "\t" from both ends, then every trailing "/"
// (a lone "/" becomes empty).
void path_cleanup(VoraString* path);
// The cleaned path cut before its last "/" (the cleaned path if it has none).
void path_extract_dirname(const char* path, VoraString* dirname);
// Cleans path, then appends "/" and suffix trimmed of whitespace and of "/"
// at both ends ("/" alone for an empty suffix).
void path_append(VoraString* path, const char* suffix);
// out_path = path, then path_append(out_path, suffix).
void path_concat(const char* path, const char* suffix, VoraString* out_path);
