// INI files with private-profile semantics: sections and keys compared without
// regard to case (Cyrillic included), values trimmed of surrounding blanks and
// one pair of quotes; a write replaces the key's line in place and keeps every
// other line, adds a missing key at the end of its section and a missing
// section at the end of the file. Files are replaced whole (plat_file_replace),
// so a crash leaves the old file or the new one, never half of one.
#pragma once

const int INI_MAX_FILE = 64 * 1024;  // a larger file is read only this far and never rewritten

// Pure forms over a text buffer (tested and fuzzed directly).
// Finds the value; returns 1 and copies it (truncated to size - 1) when the key exists.
int ini_find(const char* text, int len, const char* section, const char* key, char* out, int size);
// Writes text with the key set to value into out; returns the new length, or -1 when it would not fit.
int ini_replace(const char* text, int len, const char* section, const char* key, const char* value,
                char* out, int cap);

// File forms. A missing file or key gives the default.
void ini_get_string(const char* path, const char* section, const char* key, const char* def, char* out,
                    int size);
int ini_get_int(const char* path, const char* section, const char* key, int def);
// One key to write: section, key, value.
struct IniEntry {
    const char* section;
    const char* key;
    const char* value;
};
// Sets every entry in one rewrite of the file, in the given order, so a crash
// leaves all of them or none; mode is the permission of the written file.
// Returns 1 on success.
int ini_write(const char* path, const IniEntry* entries, int count, int mode);
