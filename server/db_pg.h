// The PostgreSQL engine of the database layer, through libpq: one connection, each
// statement sent with its parameters apart from the text (int8 and text, never spliced),
// each one committed on its own unless inside the schema change's transaction. The schema
// version is the one row of the table schema_version; a schema change holds an advisory
// lock, so that servers starting together against one database take turns.
// A connection that breaks (the server restarted, the network went) is "lost" until
// reconnect() gets a new one; it never blocks longer than libpq's timeouts (connecting: 5 s,
// unanswered data: 10 s, unless the URI says otherwise).
#pragma once

#include <memory>
#include <string>

#include "db.h"

// url: libpq's connection URI ("postgresql://user@host:port/database?..."). nullptr with
// a message (never the password) when no connection is made.
std::unique_ptr<Db> db_pg_open(const std::string& url, std::string* error);
