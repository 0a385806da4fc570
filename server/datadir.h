// The data folder holds password and token hashes: only the server's own user may read
// it. The folder is 0700 and what the server keeps in it 0600, also when an older build
// left them open to others.
#pragma once

#include <string>

// Creates the folder (and missing parents) 0700, or tightens an existing one and its
// entries; logs once what it had to tighten. False with a message when the folder cannot
// be made or tightened. Call before anything is opened in it; the caller sets umask 077
// so that the files made afterwards (world.db and its -wal and -shm) are born 0600.
bool datadir_prepare(const std::string& path, std::string* error);
