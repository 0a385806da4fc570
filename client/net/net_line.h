// The line protocol's framing: LF-terminated lines of TAB-separated fields,
// UTF-8 on the wire and CP1251 inside the client, with backslash escapes for
// backslash, TAB, LF and CR. The framing functions are pure over caller buffers;
// the send and receive paths use fixed static buffers (main thread only).
#pragma once

#include <cstdint>

const int NET_UTF8_FIELD_STOP = 1020;   // a field's UTF-8 form stops once it reaches this (at most 1022)
const int NET_UTF8_SCRATCH = 1024;
const int NET_LINE_CONTENT_MAX = 2044;  // escaped field bytes per outgoing line; separators and LF still go
const int NET_OUT_FIELDS_MAX = 8;       // the command and up to seven arguments
const int NET_OUT_LINE_SIZE = 2056;     // content, seven separators, an escape's second byte, LF
const int NET_IN_LINE_SIZE = 2048;      // decoded incoming line: 2047 characters, the rest ignored
const int NET_IN_FIELDS_MAX = 24;       // later TABs only end the 24th field

// Frames fields[0..count) (null entries are empty fields) into out, LF included.
// count is cut to 1..8 (0 frames nothing). Returns the length (no NUL written).
int net_frame_line(const char* const* fields, int count, char* out, int cap);

// Decodes raw (the bytes before the LF; one trailing CR is dropped) into line
// (cap bytes) and splits it in place; fields get pointers into line. Returns
// the field count, at least 1.
int net_split_line(const char* raw, int len, char* line, int cap, char** fields, int max_fields);

// UTF-8 -> CP1251 with the protocol's rules; returns the characters written (NUL added).
int net_decode_utf8(char* dst, int capacity, const char* src, int length);

// Queue one line for the next flush; dropped silently when not online or when the queue is full.
void net_send_fields(const char* const* fields, int count);
// The argument list ends at the first null: pass "" for an empty field.
void net_send(const char* command, const char* a1 = nullptr, const char* a2 = nullptr,
              const char* a3 = nullptr, const char* a4 = nullptr, const char* a5 = nullptr,
              const char* a6 = nullptr, const char* a7 = nullptr);

// A numeric field: optional "-" then digits up to the first non-digit; anything
// else reads as 0. Wraps modulo 2^32 like a 32-bit accumulator.
int32_t net_field_int(const char* s);

// One complete received line (without its LF) from net_tick: decoded, split, dispatched.
void net_receive_line(const char* raw, int len);
