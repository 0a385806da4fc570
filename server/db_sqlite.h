// The SQLite engine of the database layer: one file, WAL journal with NORMAL sync (a
// committed change survives a killed process), foreign keys on, the schema version in
// PRAGMA user_version. Never "lost": a file does not hang up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db.h"

// Opens (creating when missing) path; statements wait busy_ms for another process's lock
// (0: they fail at once). nullptr with a message.
std::unique_ptr<Db> db_sqlite_open(const std::string& path, int busy_ms, std::string* error);

// Copies the database at db_path to dest with SQLite's online backup: one read
// transaction, so the copy is the database as it stood at one moment, even while a server
// writes to it. Written to a temporary file beside dest, checked (PRAGMA integrity_check),
// synced and renamed over dest: dest is the old file or a whole copy, never half of one.
// Refuses dest naming the database itself. False with a message; on success `pages` and
// `bytes` say what was written.
bool db_sqlite_backup(const std::string& db_path, const std::string& dest, int64_t* pages, int64_t* bytes,
                      std::string* error);
