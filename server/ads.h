// Advertisements for the hall's surfaces: the catalogue (configured VTA1 files, or the
// built-in demo pictures), which ad each slot shows and when it rotates, and the AD lines
// that announce them. A picture is named by a key taken from a hash of its bytes, so a
// changed file gets a new name and no client cache can keep a stale copy.
//
// Rotation follows the wall clock: the ads of a slot take turns in [ad] order, each for its
// seconds, the cycle counted from the Unix epoch, so a restart keeps the schedule. Every
// change of what a slot shows raises its report serial (never below the Unix time of the
// change), which asks each client for one more ADSEEN.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config.h"

constexpr uint32_t AD_MAX_ID = 2147483647;     // the client reports ids as signed 32-bit numbers
constexpr size_t AD_MAX_FILE = 4194304;        // bytes: the client's download limit
constexpr uint32_t DEMO_FIRST_ID = 901;        // the demo pictures are ads 901, 902, ...

// The slots the hall registers: name and how many (numbered from 1).
struct HallSlotKind {
  const char* name;
  int count;
};
extern const HallSlotKind HALL_AD_SLOTS[4];  // air_screen 3, air_lightbox 4, air_banner 1, air_cart 3
bool hall_has_slot(const AdSlotRef& slot);

struct AdPicture {
  std::string key;       // 16 lower-case hex digits: BLAKE2b (8 bytes) of the bytes
  std::string path;      // "/ads/<key>.vta": the one path the web host serves it under
  uint32_t checksum = 0; // fnv1a32 of the bytes
  std::shared_ptr<const std::string> bytes;
  size_t size() const { return bytes ? bytes->size() : 0; }
};

struct Ad {
  uint32_t id = 0;
  std::string title;
  std::string source;    // the file it was read from, or "demo <name>"
  AdPicture picture;
  std::vector<AdSlotRef> slots;
  double seconds = 60;   // turn on a shared slot
};

// What a slot shows now. ad < 0: nothing (announced with ad id 0).
struct SlotShowing {
  int ad = -1;           // index into ads()
  uint32_t serial = 0;   // report serial
};

class AdBoard {
 public:
  // Reads and checks every configured file and generates the demo pictures cfg asks for.
  // The serials start at unix_seconds. False with a message naming the [ad] at fault.
  bool load(const Config& cfg, double unix_seconds, std::string* error);
  // Moves rotating slots on to the ad due at unix_seconds; the slots that changed.
  std::vector<AdSlotRef> advance(double unix_seconds);
  // Takes next's catalogue (a reload); serials keep rising. The slots whose ad changed,
  // including slots that no longer have one.
  std::vector<AdSlotRef> replace(AdBoard next, double unix_seconds);

  bool empty() const { return slots_.empty(); }
  const std::vector<Ad>& ads() const { return ads_; }
  const Ad* find(uint32_t id) const;
  std::vector<AdSlotRef> slots() const;  // every slot with an announcement, sorted
  // The slot's current ad (null for none) and serial; false for a slot the board never knew.
  bool showing(const AdSlotRef& slot, const Ad** ad, uint32_t* serial) const;
  // AD name number id key size checksum path serial (id 0 and empty fields for none, or
  // for every slot when pictures is false: there is no web host to fetch them from).
  std::string ad_line(const AdSlotRef& slot, bool pictures = true) const;
  // Exact path -> bytes, for the web host.
  std::unordered_map<std::string, std::shared_ptr<const std::string>> files() const;

 private:
  struct Rotation {
    std::vector<int> ads;         // indices into ads_, in [ad] order
    SlotShowing now;
    long long turn = -1;          // turns since the epoch of the one showing; -1 before the first
  };
  void settle(Rotation& r, double unix_seconds, bool* changed);
  std::vector<Ad> ads_;
  std::map<AdSlotRef, Rotation> slots_;
};

// The checks the client makes before it shows a file: header, sizes, palette and every
// frame's run-length codes. Empty when the file is good, else the reason.
std::string vta_check(const std::string& bytes);
uint32_t ad_fnv1a32(const std::string& bytes);
std::string ad_key(const std::string& bytes);  // 16 lower-case hex digits
// The demo pictures (made once per process, a few tenths of a second), as name -> file bytes.
struct DemoPicture {
  std::string name, title;
  std::vector<AdSlotRef> slots;
  std::shared_ptr<const std::string> bytes;
};
const std::vector<DemoPicture>& demo_pictures(std::string* error);
