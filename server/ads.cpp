// Sections: slots and names; checks of a VTA1 file; the demo pictures; the board.
#include "ads.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "log.h"
#include "protocol.h"
#include "vtapack/demo_ads.h"
#include "vtapack/pack.h"

using proto::Line;

// ---- slots and names ----

const HallSlotKind HALL_AD_SLOTS[4] = {{"air_screen", 3}, {"air_lightbox", 4}, {"air_banner", 1}, {"air_cart", 3}};

bool hall_has_slot(const AdSlotRef& slot) {
  for (const HallSlotKind& k : HALL_AD_SLOTS)
    if (slot.name == k.name && slot.number >= 1 && slot.number <= k.count) return true;
  return false;
}

// 32-bit FNV-1a, the product wrapping modulo 2^32. The bytes must be read as unsigned char: a
// signed one of 0x80 or more would be sign-extended and disturb the upper bits.
uint32_t ad_fnv1a32(const std::string& bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

std::string ad_key(const std::string& bytes) {
  unsigned char hash[8];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : hash) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

static AdPicture picture_of(std::shared_ptr<const std::string> bytes) {
  AdPicture p;
  // Key and checksum are taken before the move below, which leaves the parameter null.
  p.key = ad_key(*bytes);
  p.path = "/ads/" + p.key + ".vta";
  p.checksum = ad_fnv1a32(*bytes);
  p.bytes = std::move(bytes);
  return p;
}

// ---- checks of a VTA1 file ----

static int u16_at(const std::string& b, size_t at) {
  // Little-endian: the bytes 00 04 give 1024. The caller must know that at + 1 is inside the
  // string.
  return int(uint8_t(b[at])) | int(uint8_t(b[at + 1])) << 8;
}

static int64_t s32_at(const std::string& b, size_t at) {
  // Assembled unsigned, then converted: FF FF FF FF becomes -1, which vta_check refuses as a
  // negative length.
  uint32_t v = uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
  return int32_t(v);
}

// One frame's run-length codes over npix pixels: the runs the client refuses.
static bool frame_codes_ok(const std::string& b, size_t at, int64_t len, int64_t npix) {
  // i counts the frame's bytes, pixel the pixels covered. The walk ends at whichever limit comes
  // first: codes that stop short of npix pass, and bytes left after the last pixel are not looked
  // at.
  int64_t i = 0, pixel = 0;
  while (i < len && pixel < npix) {
    int k = uint8_t(b[at + i++]);
    if (k < 0x80) {
      // 0x05 means 6 pixels, each with its own byte after the code, so both the pixels and the
      // bytes must have room.
      int64_t n = k + 1;
      if (pixel + n > npix || i + n > len) return false;
      i += n;
      pixel += n;
    } else if (k < 0xC0) {
      // 2 to 65 pixels from a single byte: 0x83 covers 5 pixels and takes 2 bytes in all.
      int64_t n = (k & 0x3F) + 2;
      if (pixel + n > npix || i >= len) return false;
      i++;
      pixel += n;
    } else {
      // 1 to 64 pixels with no data byte: 0xC0 covers one pixel, so only the pixel count can
      // overrun.
      int64_t n = (k & 0x3F) + 1;
      if (pixel + n > npix) return false;
      pixel += n;
    }
  }
  return true;
}

// Goes front to back, each test making the next read legal: the 16 header bytes before the fields,
// the palette before the frames, a frame's length before its codes. Bytes after the last frame are
// not refused.
std::string vta_check(const std::string& b) {
  if (b.size() > AD_MAX_FILE) return "larger than " + std::to_string(AD_MAX_FILE) + " bytes";
  if (b.size() < 16 || b.compare(0, 4, "VTA1") != 0) return "not a VTA1 file";
  int w = u16_at(b, 4), h = u16_at(b, 6), frames = u16_at(b, 8), palette = u16_at(b, 10);
  if (w < 1 || w > 1024 || h < 1 || h > 512) return "size outside 1..1024 x 1..512";
  if (frames < 1 || frames > 64) return "frame count outside 1..64";
  if (palette < 1 || palette > 256) return "palette size outside 1..256";
  size_t at = 16 + 3 * size_t(palette);
  if (b.size() < at) return "the palette is cut short";
  for (int f = 0; f < frames; f++) {
    // at never exceeds the size here, so the unsigned subtraction cannot wrap. A frame needs its
    // 6-byte header: two bytes not examined here, then the length.
    if (b.size() - at <= 5) return "frame " + std::to_string(f) + " is missing";
    int64_t len = s32_at(b, at + 2);
    if (len < 0 || int64_t(at) + 6 + len > int64_t(b.size())) return "frame " + std::to_string(f) + " is cut short";
    if (!frame_codes_ok(b, at + 6, len, int64_t(w) * h)) return "frame " + std::to_string(f) + " has a bad run";
    at += 6 + size_t(len);
  }
  return "";
}

// ---- the demo pictures ----

const std::vector<DemoPicture>& demo_pictures(std::string* error) {
  static std::once_flag once;
  static std::vector<DemoPicture> made;
  static std::string failure;
  // Runs once per process, and a failure is kept too: one picture that cannot be packed empties
  // the whole list, and later callers get the same message instead of another try.
  std::call_once(once, [] {
    for (vtapack::DemoAd& d : vtapack::demo_ads_make()) {
      DemoPicture p;
      p.name = d.file;
      p.title = d.title;
      std::string numbers = d.numbers, why;
      std::replace(numbers.begin(), numbers.end(), ',', ' ');
      std::vector<uint8_t> vta;
      vtapack::PackReport report;
      vtapack::PackOptions options;
      if (!vtapack::pack_rgba(std::move(d.picture), options, vta, report, why)) {
        failure = "demo picture " + d.file + ": " + why;
        made.clear();
        return;
      }
      size_t start = 0;
      // "1,3" has become "1 3" and yields slots 1 and 3. After the last number end is npos, and
      // the next search from there ends the loop.
      while ((start = numbers.find_first_not_of(' ', start)) != std::string::npos) {
        size_t end = numbers.find(' ', start);
        p.slots.push_back({d.slot, std::atoi(numbers.substr(start, end - start).c_str())});
        start = end;
      }
      p.bytes = std::make_shared<const std::string>(vta.begin(), vta.end());
      made.push_back(std::move(p));
    }
  });
  if (!failure.empty() && error) *error = failure;
  return made;
}

// ---- the board ----

static bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->clear();
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out->append(buf, size_t(in.gcount()));
    if (out->size() > AD_MAX_FILE) break;  // too large; vta_check says so
  }
  return !in.bad();
}

// Takes the configured ads, then the demo pictures, then builds the slots from both. error must
// not be null. On false the ads read so far remain but no slots exist, so the board is not fit for
// use.
bool AdBoard::load(const Config& cfg, double unix_seconds, std::string* error) {
  ads_.clear();
  slots_.clear();
  for (const AdConfig& c : cfg.ads) {
    std::string bytes;
    if (!read_file(c.file, &bytes)) {
      *error = c.where + ": [ad] " + std::to_string(c.id) + ": cannot read " + c.file;
      return false;
    }
    std::string why = vta_check(bytes);
    if (!why.empty()) {
      *error = c.where + ": [ad] " + std::to_string(c.id) + ": " + c.file + ": " + why;
      return false;
    }
    Ad ad;
    ad.id = uint32_t(c.id);
    ad.title = c.title;
    ad.source = c.file;
    ad.picture = picture_of(std::make_shared<const std::string>(std::move(bytes)));
    ad.slots = c.slots;
    ad.seconds = c.seconds > 0 ? c.seconds : cfg.ads_rotate_seconds;
    for (const AdSlotRef& s : c.slots)
      if (!hall_has_slot(s))
        log_warn("%s: [ad] %u: the hall has no slot %s %d; no client will show it", c.where.c_str(), ad.id,
                 s.name.c_str(), s.number);
    if (u16_at(*ad.picture.bytes, 6) > 256)
      log_warn("%s: [ad] %u: only the top 256 rows of %s are shown", c.where.c_str(), ad.id, c.file.c_str());
    ads_.push_back(std::move(ad));
  }

  bool demo = cfg.ads_demo == "on" || (cfg.ads_demo == "auto" && cfg.ads.empty());
  if (demo) {
    std::string why;
    const std::vector<DemoPicture>& pictures = demo_pictures(&why);
    if (pictures.empty()) {
      *error = why.empty() ? "no demo pictures" : why;
      return false;
    }
    for (size_t i = 0; i < pictures.size(); i++) {
      Ad ad;
      ad.id = DEMO_FIRST_ID + uint32_t(i);
      if (find(ad.id)) {
        *error = "[ad] id " + std::to_string(ad.id) + " is taken by a demo picture; choose another or set [ads] demo = off";
        return false;
      }
      // A demo picture gives way on every slot that some [ad] names and keeps only the rest, so
      // the two kinds never share a rotation.
      for (const AdSlotRef& s : pictures[i].slots) {
        bool configured = false;
        for (const AdConfig& c : cfg.ads)
          configured = configured || std::find(c.slots.begin(), c.slots.end(), s) != c.slots.end();
        if (!configured) ad.slots.push_back(s);
      }
      // Ids come from the position in the full list, so skipping 902 leaves the next picture at
      // 903.
      if (ad.slots.empty()) continue;
      ad.title = pictures[i].title;
      ad.source = "demo " + pictures[i].name;
      ad.picture = picture_of(pictures[i].bytes);
      ad.seconds = cfg.ads_rotate_seconds;
      ads_.push_back(std::move(ad));
    }
  }

  // Every surface of the hall is announced, the empty ones with ad id 0, so that a client
  // still showing an older picture (from before a restart or a reload) clears it.
  for (const HallSlotKind& k : HALL_AD_SLOTS)
    for (int n = 1; n <= k.count; n++) slots_[AdSlotRef{k.name, n}];
  for (size_t i = 0; i < ads_.size(); i++)
    for (const AdSlotRef& s : ads_[i].slots) slots_[s].ads.push_back(int(i));
  bool changed;
  // turn starts at -1, which no computed turn equals, so each slot, empty ones too, gets its first
  // serial here.
  for (auto& [slot, r] : slots_) settle(r, unix_seconds, &changed);
  return true;
}

// Works out the due ad from the time, not from the last call, so a late call still lands on the
// right one. With turns of 60 and 30 s at time 1070: the cycle is 90, 11 cycles are over, 80 s
// have passed in the next; 80 - 60 leaves 20, so the second ad shows and turn is 11 * 2 + 1 = 23.
void AdBoard::settle(Rotation& r, double unix_seconds, bool* changed) {
  *changed = false;
  int ad = -1;
  long long turn = 0;
  if (r.ads.size() == 1) {
    ad = r.ads[0];
  } else if (r.ads.size() > 1) {
    long long cycle = 0;
    for (int i : r.ads) cycle += (long long)ads_[i].seconds;
    long long t = (long long)std::floor(unix_seconds);
    long long cycles = t >= 0 ? t / cycle : 0, into = t >= 0 ? t % cycle : 0;
    size_t k = 0;
    while (into >= (long long)ads_[r.ads[k]].seconds) into -= (long long)ads_[r.ads[k++]].seconds;
    ad = r.ads[k];
    turn = cycles * (long long)r.ads.size() + (long long)k;
  }
  // turn is compared as well as ad: after a gap of a whole cycle the same ad is due again, yet it
  // counts as a new showing.
  if (turn == r.turn && ad == r.now.ad) return;
  *changed = true;
  r.turn = turn;
  r.now.ad = ad;
  uint32_t t = unix_seconds > 0 ? uint32_t(std::min(unix_seconds, 4294967295.0)) : 0;
  // Two changes within one second, or a clock set back, still raise the serial: 1000 at time 1000
  // becomes 1001.
  r.now.serial = std::max(r.now.serial + 1, t);
}

std::vector<AdSlotRef> AdBoard::advance(double unix_seconds) {
  std::vector<AdSlotRef> out;
  for (auto& [slot, r] : slots_) {
    // Slots with one ad or none were settled by load and do not change with time.
    if (r.ads.size() < 2) continue;
    bool changed;
    settle(r, unix_seconds, &changed);
    if (changed) out.push_back(slot);
  }
  return out;
}

std::vector<AdSlotRef> AdBoard::replace(AdBoard next, double unix_seconds) {
  // Indices mean nothing across two boards, so slots are compared by ad id and picture key; a new
  // title or turn length alone is no change.
  auto shown = [](const AdBoard& b, const Rotation& r) {
    return r.now.ad < 0 ? std::string() : std::to_string(b.ads_[r.now.ad].id) + " " + b.ads_[r.now.ad].picture.key;
  };
  std::vector<AdSlotRef> out;
  for (auto& [slot, old] : slots_) {
    auto it = next.slots_.find(slot);
    if (it == next.slots_.end()) {  // a slot no [ad] names any more: cleared once
      if (old.now.ad < 0) continue;
      // The empty entry lasts for this reload: at the next one its ad is below 0, and the slot is
      // dropped unless an [ad] names it again.
      it = next.slots_.emplace(slot, Rotation()).first;
      it->second.turn = 0;
    }
    Rotation& r = it->second;
    if (shown(*this, old) == shown(next, r)) {
      r.now.serial = old.now.serial;  // nothing changed for the viewers: no new report
      continue;
    }
    uint32_t t = unix_seconds > 0 ? uint32_t(std::min(unix_seconds, 4294967295.0)) : 0;
    r.now.serial = std::max({old.now.serial + 1, r.now.serial, t});
    out.push_back(slot);
  }
  // slots_ is still the old map here, so these are the slots only next knows.
  for (auto& [slot, r] : next.slots_)
    if (!slots_.count(slot)) out.push_back(slot);
  // Moved together, since the rotations hold indices into ads_.
  ads_ = std::move(next.ads_);
  slots_ = std::move(next.slots_);
  std::sort(out.begin(), out.end());
  return out;
}

// The pointer, like the one from showing, is good until the next load or replace.
const Ad* AdBoard::find(uint32_t id) const {
  for (const Ad& a : ads_)
    if (a.id == id) return &a;
  return nullptr;
}

std::vector<AdSlotRef> AdBoard::slots() const {
  std::vector<AdSlotRef> out;
  for (auto& [slot, r] : slots_) out.push_back(slot);
  return out;
}

bool AdBoard::showing(const AdSlotRef& slot, const Ad** ad, uint32_t* serial) const {
  auto it = slots_.find(slot);
  if (it == slots_.end()) return false;
  *ad = it->second.now.ad < 0 ? nullptr : &ads_[it->second.now.ad];
  *serial = it->second.now.serial;
  return true;
}

std::string AdBoard::ad_line(const AdSlotRef& slot, bool pictures) const {
  const Ad* ad = nullptr;
  uint32_t serial = 0;
  showing(slot, &ad, &serial);
  if (!pictures) ad = nullptr;
  Line line("AD");
  line.add(slot.name).add(slot.number);
  if (ad)
    line.add(ad->id).add(ad->picture.key).add((long long)ad->picture.size()).add(ad->picture.checksum)
        .add(ad->picture.path);
  else
    line.add(0).add("").add(0).add(0).add("");
  return line.add(serial).str();
}

std::unordered_map<std::string, std::shared_ptr<const std::string>> AdBoard::files() const {
  std::unordered_map<std::string, std::shared_ptr<const std::string>> out;
  // The bytes are shared, not copied, and outlive a later replace. Ads with identical content have
  // the same path and fall into one entry.
  for (const Ad& a : ads_) out[a.picture.path] = a.picture.bytes;
  return out;
}
