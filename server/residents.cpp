/*
 * Runs the ambient residents of a room: figures that stroll between waypoints, queue for the
 * window and chat. The constructor puts them into the room and the destructor takes them out; in
 * between, tick() advances each bot's state, sends its position to the room and counts down to its
 * next line. decide() picks a stroll or the queue, plan_walk() fills the path and step_along()
 * uses it up. The bots share spot_holder_, which gives the index in bots_ of each queue spot's
 * holder, so bots must keep their places in that vector.
 */
#include "residents.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "protocol.h"

static const float WALK_SPEED = 1.3f;  // units per second, a stroll
static const float PI_F = 3.14159265f;
// These are indices into resident_waypoints(), as are the pairs in resident_edges(): inserting or
// reordering points means renumbering all of them. 8 and 6 are the points to either side of the
// window.
static const int QUEUE_ENTRY_NODE = 2;
static const int WINDOW_EXIT_NODES[2] = {8, 6};

const std::vector<Waypoint>& resident_waypoints() {
  // x, z; the corridor along the north wall, the aisles either side of the queue, and the
  // open floor towards the glass and the seats.
  static const std::vector<Waypoint> points = {
      // 2 dips south of the corridor: the hall is entered at (0, 6.2) and a newcomer's
      // camera must not stand inside someone walking past.
      {-8.0f, 5.8f},  {-4.0f, 5.8f},  {0.0f, 5.0f},   {4.0f, 5.8f},   {8.0f, 5.8f},   // 0..4
      {-4.0f, 0.0f},  {-4.0f, -3.95f}, {4.0f, 0.0f},  {4.0f, -3.95f},                  // 5..8
      {-7.0f, 2.5f},  {-7.0f, -2.0f}, {-6.5f, -4.0f},                                  // 9..11
      {6.0f, 2.5f},   {6.5f, -1.5f},  {6.5f, -4.0f},                                   // 12..14
  };
  return points;
}

// Each pair can be walked both ways. The graph must stay connected, because plan_walk() records
// the target as the bot's node whatever path it found.
const std::vector<std::pair<int, int>>& resident_edges() {
  static const std::vector<std::pair<int, int>> edges = {
      {0, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 5}, {5, 6}, {3, 7}, {7, 8}, {0, 9}, {9, 10},
      {10, 11}, {11, 6}, {9, 5}, {4, 12}, {12, 13}, {13, 14}, {14, 8}, {12, 7},
  };
  return edges;
}

// The queue keeps to the right of the lane's middle: a user talking to the officer
// has the eye at (0, -3.6), and the head of a queue straight ahead would fill that view.
const std::vector<Waypoint>& resident_queue_spots() {
  // Ordered from the window backwards: spot 0 is the head, and a waiting bot steps from spot s to
  // s - 1.
  static const std::vector<Waypoint> spots = {
      {0.6f, -3.95f}, {0.6f, -3.1f}, {0.6f, -2.3f}, {0.6f, -1.5f}, {0.6f, -0.7f},
      {0.6f, 0.1f},   {0.6f, 0.9f},  {0.6f, 1.7f},  {0.6f, 2.5f},  {0.6f, 3.3f},
  };
  return spots;
}

const std::vector<std::string>& resident_default_phrases() {
  static const std::vector<std::string> phrases = {
      "Всем привет!",
      "Кто-нибудь знает, долго тут очередь стоит?",
      "Модем опять отвалился, еле дозвонился.",
      "Кто из Питера? Отзовитесь!",
      "А у кого какая скорость? У меня 33,6.",
      "Скачал новый плеер, красота!",
      "Аська глючит второй день.",
      "Говорят, скоро всем выделенку проведут.",
      "Погода сегодня, конечно...",
      "Офицер сегодня строгий, документы проверяет по два раза.",
      "Зарегистрировался наконец, ура!",
      "Мама просит освободить телефон, скоро уйду.",
      "Ищу друзей по переписке!",
      "Сижу по карточке, время тикает.",
      "Тут вообще кто-нибудь живой есть?",
      "Хорошо, что ночью интернет дешевле.",
      "Жду, пока страничка загрузится...",
      "Где тут выход в город?",
      "Классный у вас аэропорт.",
      "Я тут впервые, чем тут заняться?",
      "Кто знает, какой пароль придумать понадёжнее?",
      "Пойду домой, проверю почту.",
      "Смотрите, табло опять переключается!",
      "Кто-нибудь видел мой чемодан? Синий такой.",
      "Всем пока, до завтра!",
  };
  return phrases;
}

struct NickRow {
  const char* nick;
  int sex;
};
// Bot i takes row i % NICK_COUNT, and the sex beside the nick decides its look and choice of hair.
// resident_nick_reserved() reads the same table, so a nick added here is reserved as well.
static const NickRow NICKS[] = {
    {"Марина", 2}, {"Серёга_77", 1}, {"Dimon", 1},   {"Оля.К", 2},   {"Vovan", 1},    {"Катюша", 2},
    {"Petrovich", 1}, {"Лёха", 1},   {"Sveta_M", 2}, {"Дед_Мазай", 1}, {"Max-2000", 1}, {"Ирина", 2},
    {"Kolyan", 1}, {"Наташа_86", 2}, {"Tanya.S", 2}, {"Гоша", 1},
};
static const int NICK_COUNT = int(sizeof NICKS / sizeof NICKS[0]);

// Past the table the names repeat with a number: with 16 rows, index 16 gives row 0 and 16 / 16 +
// 1 = 2, so "Марина2".
static std::string nick_for(int index) {
  std::string n = NICKS[index % NICK_COUNT].nick;
  if (index >= NICK_COUNT) n += std::to_string(index / NICK_COUNT + 1);
  return n;
}

bool resident_nick_reserved(const std::string& nick) {
  std::string key = proto::fold_nick(nick);
  for (const NickRow& row : NICKS) {
    std::string base = proto::fold_nick(row.nick);
    // Compares the folded forms, so case makes no difference: "марина2" matches the first row,
    // while "Марина_2" does not, as its rest is not a number.
    if (key.compare(0, base.size(), base) != 0) continue;
    std::string rest = key.substr(base.size());
    // The base alone, or the number nick_for() adds past the table (2 and up, no zero first).
    if (rest.empty() || (rest[0] >= '1' && rest[0] <= '9' && rest.find_first_not_of("0123456789") == std::string::npos))
      return true;
  }
  return false;
}

// The direction of a step in hundredths of a radian: dx 1, dz 0 gives a yaw of 1.5708 and so 157;
// dx -1 gives -1.5708, wrapped to 4.712 and so 471.
static int heading_of(float dx, float dz) {
  float yaw = std::atan2(dx, -dz);  // yaw 0 faces -z
  if (yaw < 0) yaw += 2 * PI_F;
  return int(yaw * 100) % HEADING_FULL;
}

Residents::Residents(Room& airport, int count, std::vector<std::string> phrases, unsigned seed,
                     const std::function<int()>& next_id, Say say)
    : room_(airport), phrases_(std::move(phrases)), rng_(seed), say_(std::move(say)) {
  // The list must not be empty: tick() takes an index modulo its size.
  if (phrases_.empty()) phrases_ = resident_default_phrases();
  // -1 marks a free spot.
  spot_holder_.assign(resident_queue_spots().size(), -1);
  const auto& points = resident_waypoints();
  for (int i = 0; i < count; i++) {
    Bot b;
    int sex = NICKS[i % NICK_COUNT].sex;
    static const int male_hair[3] = {0, 1, 3}, female_hair[3] = {1, 2, 3};
    // The modulo keeps the index in range even if a draw is rounded up to its upper end: 3 would
    // become 0.
    int pick = int(uniform(0, 3)) % 3;
    int hair = sex == 1 ? male_hair[pick] : female_hair[pick];
    b.fig.id = next_id();
    b.fig.registered = true;
    b.fig.nick = nick_for(i);
    b.fig.look = std::to_string(sex) + "." + std::to_string(int(uniform(0, 4)) % 4) + "." + std::to_string(hair) +
                 "." + std::to_string(int(uniform(0, 5)) % 5) + "." + std::to_string(int(uniform(0, 6)) % 6) + "." +
                 std::to_string(int(uniform(0, 4)) % 4);
    // A bot starts exactly on a waypoint, because plan_walk() searches from b.node and takes the
    // bot to be there.
    b.node = int(uniform(0, float(points.size()))) % int(points.size());
    b.x = points[size_t(b.node)].x;
    b.z = points[size_t(b.node)].z;
    b.heading = float(uniform(0, HEADING_FULL));
    b.timer = uniform(1, 8);
    b.say_timer = uniform(20, 120);
    // The room takes hundredths of a unit, so 5.8 becomes 580; rounding keeps a float just under
    // the whole number from losing one.
    b.fig.x = int(std::lround(b.x * 100));
    b.fig.z = int(std::lround(b.z * 100));
    b.fig.heading = int(b.heading);
    room_.add(b.fig);
    bots_.push_back(std::move(b));
  }
}

// Greetings for someone who has just come into the hall.
static const char* const GREETINGS[] = {
    "О, новенький! Привет!",
    "Привет! Паспортный контроль — прямо, к окошку.",
    "Добро пожаловать в Vintra! Не стесняйся, пиши в чат.",
    "Здравствуйте! Вы тоже с вечернего рейса?",
};

// Picks one bot at random and brings its next line forward to 9 to 14 s from now, as a greeting. A
// bot already due sooner keeps its time and what it was going to say, so not every newcomer is
// greeted.
void Residents::on_newcomer() {
  if (bots_.empty()) return;
  Bot& b = bots_[size_t(uniform(0, double(bots_.size()))) % bots_.size()];
  double when = uniform(9, 14);
  if (b.say_timer > when) {
    b.say_timer = when;
    b.greet = true;
  }
}

std::vector<int> Residents::ids() const {
  std::vector<int> out;
  for (const Bot& b : bots_) out.push_back(b.fig.id);
  return out;
}

Residents::~Residents() {
  for (Bot& b : bots_) room_.remove(b.fig.id);
}

double Residents::uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

// Appends to b.path the points from b.node to to_node, by the fewest edges rather than the
// shortest distance. The caller clears the path first. b.node becomes the target at once, before
// the bot has walked there.
void Residents::plan_walk(Bot& b, int to_node) {
  // Breadth-first over the waypoint graph from the bot's node.
  const auto& points = resident_waypoints();
  // Holds the node each one was reached from, with -1 for not yet reached; the start is its own
  // predecessor so that the search does not enter it again.
  std::vector<int> from(points.size(), -1);
  std::deque<int> open = {b.node};
  from[size_t(b.node)] = b.node;
  while (!open.empty()) {
    int n = open.front();
    open.pop_front();
    if (n == to_node) break;
    for (auto [a, c] : resident_edges()) {
      int next = a == n ? c : c == n ? a : -1;
      if (next >= 0 && from[size_t(next)] < 0) {
        from[size_t(next)] = n;
        open.push_back(next);
      }
    }
  }
  std::vector<Waypoint> path;
  // Follows the predecessors back from the target and leaves out the start, where the bot already
  // stands. From 0 to 6 this collects 6, 5, 1, which is then reversed to 1, 5, 6.
  for (int n = to_node; from[size_t(n)] >= 0 && n != b.node; n = from[size_t(n)]) path.push_back(points[size_t(n)]);
  std::reverse(path.begin(), path.end());
  b.path.insert(b.path.end(), path.begin(), path.end());
  b.node = to_node;
}

void Residents::decide(Bot& b) {
  const auto& spots = resident_queue_spots();
  // The tail is one past the last held spot, gaps ignored: with 0 and 2 held a newcomer gets 3,
  // and the bot on 2 closes the gap itself. A tail of 10 means no room, and the bot strolls
  // instead.
  int tail = 0;
  for (int s = 0; s < int(spots.size()); s++)
    if (spot_holder_[size_t(s)] >= 0) tail = s + 1;
  int self = int(&b - bots_.data());
  if (tail < int(spots.size()) && uniform(0, 1) < 0.35) {
    // The spot is taken before the walk begins, so another bot deciding in the same tick lines up
    // behind it.
    spot_holder_[size_t(tail)] = self;
    b.spot = tail;
    b.path.clear();
    plan_walk(b, QUEUE_ENTRY_NODE);
    b.path.push_back(spots[size_t(tail)]);
    b.state = QUEUE_WALK;
    return;
  }
  int target = b.node;
  while (target == b.node) target = int(uniform(0, float(resident_waypoints().size()))) % int(resident_waypoints().size());
  b.path.clear();
  plan_walk(b, target);
  b.state = WALK;
}

// Moves the bot by one tick's distance and returns true once the path is used up. What is left on
// reaching a point goes into the next leg: at dt 0.1 the budget is 0.13, so a point 0.05 away
// leaves 0.08 beyond it.
bool Residents::step_along(Bot& b, double dt) {
  float budget = WALK_SPEED * float(dt);
  while (!b.path.empty() && budget > 0) {
    Waypoint t = b.path.front();
    float dx = t.x - b.x, dz = t.z - b.z;
    float d = std::hypot(dx, dz);
    // Over a tiny distance the direction means nothing, so the old heading stays.
    if (d > 1e-4f) b.heading = float(heading_of(dx, dz));
    // Also covers a distance of zero, so the division by d below has d greater than a positive
    // budget.
    if (d <= budget) {
      b.x = t.x;
      b.z = t.z;
      budget -= d;
      b.path.erase(b.path.begin());
    } else {
      b.x += dx / d * budget;
      b.z += dz / d * budget;
      budget = 0;
    }
  }
  return b.path.empty();
}

void Residents::publish(Bot& b, bool walking, int extra_flags) {
  int cx, cz;
  room_.move(b.fig.id, int(std::lround(b.x * 100)), int(std::lround(b.z * 100)), int(b.heading),
             (walking ? MOVE_WALK : 0) | extra_flags, &cx, &cz);
}

void Residents::tick(double dt) {
  const auto& spots = resident_queue_spots();
  for (Bot& b : bots_) {
    int self = int(&b - bots_.data());
    bool walking = false;
    int flags = 0;
    switch (b.state) {
      case IDLE:
        b.timer -= dt;
        if (b.timer <= 0) decide(b);
        break;
      case WALK:
        walking = true;
        if (step_along(b, dt)) {
          b.state = IDLE;
          b.timer = uniform(3, 12);
          walking = false;
        }
        break;
      case QUEUE_WALK:
        walking = true;
        if (step_along(b, dt)) {
          walking = false;
          b.heading = 0;  // facing the window
          if (b.spot == 0) {
            b.state = AT_WINDOW;
            b.timer = uniform(6, 14);
          } else {
            b.state = QUEUED;
            b.timer = uniform(0.5, 1.5);  // a moment before stepping up
          }
        }
        break;
      case QUEUED:
        b.timer -= dt;
        // b.spot is at least 1 here, since a bot reaching spot 0 goes to AT_WINDOW instead. The
        // timer runs from its arrival, so after a long wait it moves up as soon as the spot ahead
        // is free.
        if (b.timer <= 0 && spot_holder_[size_t(b.spot - 1)] < 0) {
          // Gives up the old spot and takes the next in one go, so a bot holds one spot at a time
          // and the one behind can follow.
          spot_holder_[size_t(b.spot)] = -1;
          b.spot--;
          spot_holder_[size_t(b.spot)] = self;
          b.path = {spots[size_t(b.spot)]};
          b.state = QUEUE_WALK;
        }
        break;
      case AT_WINDOW:
        flags = MOVE_AT_DESK;
        b.timer -= dt;
        if (b.timer <= 0) {
          spot_holder_[0] = -1;
          b.spot = -1;
          // The window is not a waypoint, so the exit is set directly as node and one-point path;
          // the next plan_walk() then starts from a valid node.
          b.node = WINDOW_EXIT_NODES[int(uniform(0, 2)) % 2];
          b.path = {resident_waypoints()[size_t(b.node)]};
          b.state = WALK;
          // Drops the desk flag in the same tick in which the window is given up.
          flags = 0;
        }
        break;
    }
    publish(b, walking, flags);
    b.say_timer -= dt;
    if (b.say_timer <= 0) {
      // The timer is redrawn and the greeting cleared even if nothing gets said, so lines do not
      // pile up while room_.people() is 0.
      b.say_timer = uniform(45, 150);
      bool greet = b.greet;
      b.greet = false;
      if (room_.people() > 0 && say_) {
        const Figure* f = room_.find(b.fig.id);
        const size_t greetings = sizeof GREETINGS / sizeof GREETINGS[0];
        if (f && greet) say_(*f, GREETINGS[size_t(uniform(0, double(greetings))) % greetings]);
        else if (f) say_(*f, phrases_[size_t(uniform(0, double(phrases_.size()))) % phrases_.size()]);
      }
    }
  }
}
