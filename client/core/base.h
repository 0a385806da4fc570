// Base helpers shared by every module: CP1251 strings in caller buffers, memory,
// single-precision maths with fixed edge rules, the one global random generator,
// the heap, whole-file input and output, and the per-user data folder.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- strings (NUL-terminated CP1251 bytes; nothing here allocates) ----
unsigned char cp1251_fold(unsigned char c);  // 'A'..'Z', 'А'..'Я' +0x20; 'Ё' -> 'ё'
int str_len(const char* s);
void str_copy(char* dst, const char* src, int size);    // always terminates, truncates silently
void str_append(char* dst, const char* src, int size);  // whole result stays within size bytes
int str_eq(const char* a, const char* b);
int str_eq_nocase(const char* a, const char* b);

// ---- memory ----
void mem_fill(void* dst, int value, int count);
void mem_copy(void* dst, const void* src, int count);  // forward copy, no overlap
void mem_move(void* dst, const void* src, int count);  // overlap-safe
int mem_compare(const void* a, const void* b, int count);

// ---- maths (radians, single precision) ----
const float MATH_PI = 3.14159265358979f;
float math_sin(float a);
float math_cos(float a);
float math_sqrt(float x);  // 0 for x <= 0, never NaN
float math_abs(float x);
int math_floor(float x);   // largest integer not above x
float math_clamp(float x, float lo, float hi);  // lo tested first
float math_lerp(float a, float b, float t);     // a + (b - a) * t
float math_atan2(float y, float x);

// ---- random numbers: one xorshift stream, main thread only ----
void rng_seed(uint32_t s);  // 0 behaves as 1
uint32_t rng_next(void);    // 13, 17, 5
float rng_unit(void);       // low 16 bits / 65535, both ends reachable
uint32_t rng_state(void);   // for tests that check a draw count

// ---- heap ----
void* mem_alloc(int size);  // zero-filled; size <= 0 allocates 1 byte
void mem_free(void* p);     // null ignored

// ---- whole files ----
int file_read(const char* path, void* buf, int capacity);  // -1 cannot open, 0 read failed, else bytes
int file_write(const char* path, const void* buf, int count);  // 1 only when all bytes written

// ---- data folder ----
const int PATH_SIZE = 260;
extern char DataDir[PATH_SIZE];  // filled once by data_dir_init, never ends with PLAT_PATH_SEP
void data_dir_init(void);
void data_path(char* dst, const char* name);  // DataDir + PLAT_PATH_SEP + name, bounded to PATH_SIZE
