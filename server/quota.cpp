/*
 * Keeps the allowances for greetings, new guest ids and counted ad views, the first two in
 * KeyedLimiters and the views in two tables.
 */
#include "quota.h"

// A showing's count is forgotten after this long; the rotation moves on well before.
static const double SHOWING_MEMORY_SECONDS = 3600;

std::string quota_identity(int64_t account, const std::string& guest_id) {
  return account ? "u:" + std::to_string(account) : "g:" + guest_id;
}

bool Quotas::greet(const std::string& address, double now) { return greetings_.take(address, now); }

bool Quotas::new_guest(const std::string& address, double now) { return new_guests_.take(address, now); }

bool Quotas::count_view(const std::string& identity, const std::string& address, const std::string& slot,
                        uint32_t ad_id, uint32_t serial, double now) {
  // Finds a key's record, starting it afresh at zero views when the ad or serial differs from the
  // one remembered.
  auto current = [&](Showing& s) {
    if (s.ad_id != ad_id || s.serial != serial) s = Showing{ad_id, serial, 0, now};
    return &s;
  };
  Showing* mine = current(by_identity_[identity + " " + slot]);
  Showing* here = current(by_address_[address + " " + slot]);
  // Both limits are tested before either count rises, so a refused view uses up nothing: a fifth
  // identity at one address leaves the address at 4.
  if (mine->views > 0 || here->views >= VIEWS_PER_ADDRESS) return false;
  mine->views++;
  here->views++;
  mine->stamp = here->stamp = now;
  return true;
}

void Quotas::prune(double now) {
  greetings_.prune(now);
  new_guests_.prune(now);
  for (auto* table : {&by_identity_, &by_address_})
    for (auto it = table->begin(); it != table->end();) {
      if (now - it->second.stamp > SHOWING_MEMORY_SECONDS) it = table->erase(it);
      else ++it;
    }
}
