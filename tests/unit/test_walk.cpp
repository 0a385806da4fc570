// Walking and collision against the real blocker tables: the hall and the
// home room are built once through their builders into a sink that keeps
// nothing, and the blocker ranges are recorded as start-up records them.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/snd.h"
#include "core/base.h"
#include "core/input.h"
#include "core/scene.h"
#include "world/airport.h"
#include "world/home.h"
#include "world/mesh.h"
#include "world/walk.h"

namespace {

// These empty functions stand in for a real mesh back end, so the builders run their full code,
// blocker registration included, while the geometry is dropped.
void n_bind(int) {}
void n_begin(void) {}
void n_end(void) {}
void n_vertex(const MeshVertex*) {}
unsigned next_list = 1;
// Hands out consecutive ranges that start at 1, so no caller is given list 0: a first request for
// 3 returns 1 and the next request returns 4.
unsigned n_reserve(int count) {
    unsigned first = next_list;
    next_list += (unsigned)count;
    return first;
}
void n_list_begin(unsigned) {}
void n_list_end(void) {}
void n_state(int, int) {}
void n_text(const char*, float, float, float, float, float, float, uint32_t) {}
// The initialisers are positional, so their order must follow the fields of MeshSink.
const MeshSink NULL_SINK = {n_bind, n_begin, n_end, n_vertex, n_reserve, n_list_begin, n_list_end, n_state, n_text};

class Walk : public ::testing::Test {
protected:
    // Runs once for the whole suite. Each record call must come straight after its own builder and
    // the hall must come first, because the home range starts where the hall range ends in the
    // shared blocker table.
    static void SetUpTestSuite() {
        mesh_set_sink(&NULL_SINK);
        world_build_airport();
        walk_record_hall();
        world_build_home();
        walk_record_home();
        mesh_set_sink(nullptr);
    }
    // Walking state is global, so each test starts from released keys, the hall, no stride and a
    // known pose. The camera and the sound counters are not reset here.
    void SetUp() override {
        mem_fill(input.key_down, 0, sizeof input.key_down);
        at_home = 0;
        walk_stride = 0.0f;
        player = PlayerPose{0.0f, 6.2f, 0.0f, 0.0f};
    }
    void hold(int vk) { input.key_down[vk] = 1; }
    void release_all() { mem_fill(input.key_down, 0, sizeof input.key_down); }
    // Adding 0.5 rounds to the nearest frame count: 3.0 / 0.02 may come out just under 150 in
    // floating point, and plain truncation would then lose a frame.
    void walk_for(float seconds, float dt) {
        int frames = (int)(seconds / dt + 0.5f);
        for (int i = 0; i < frames; i++) player_walk(dt);
    }
    // Also levels the pitch, but leaves the held keys and the stride as they were.
    void place(float x, float z, float yaw) { player = PlayerPose{x, z, yaw, 0.0f}; }
};

}  // namespace

// The ends are exclusive indexes into one table: the hall owns 0 up to walk_hall_end, and the home
// owns the rest up to walk_home_end.
TEST_F(Walk, RangesRecordedAfterEachBuilder) {
    EXPECT_EQ(walk_hall_end, HALL_BLOCKER_COUNT);
    EXPECT_EQ(walk_home_end, HALL_BLOCKER_COUNT + HOME_BLOCKER_COUNT);
    EXPECT_EQ(blockers.count, walk_home_end);
}

TEST_F(Walk, RoomRectangles) {
    // The limits themselves are still free: 9.7 passes and 9.71 is blocked. The hall is not
    // symmetric in z, reaching 7.7 one way and -11.7 the other.
    struct Case {
        int home;
        float x, z;
        int blocked;
    } cases[] = {
        {0, 9.7f, 4.0f, 0},   {0, 9.71f, 4.0f, 1},  {0, -9.71f, 4.0f, 1}, {0, 0.0f, 7.7f, 0},
        {0, 0.0f, 7.71f, 1},  {0, 3.0f, -11.7f, 0}, {0, 3.0f, -11.71f, 1},
        {1, 1.72f, 0.5f, 0},  {1, 1.73f, 0.5f, 1},  {1, 0.0f, 2.23f, 1},  {1, 0.0f, -2.23f, 1},
        {1, -1.73f, -1.0f, 1},
    };
    for (const Case& c : cases) {
        at_home = c.home;
        EXPECT_EQ(world_blocked(c.x, c.z), c.blocked) << c.home << " " << c.x << " " << c.z;
    }
}

TEST_F(Walk, TouchingABlockerIsAllowed) {
    // Column (5, -1) blocks x 4.65..5.35; the player's square may touch it.
    EXPECT_EQ(world_blocked(5.35f + 0.28f + 1e-4f, -1.0f), 0);
    // 0.28 is half the side of the player's square, so contact is at x 5.63. The row above sits
    // just beyond it to absorb rounding; this one overlaps by 0.001.
    EXPECT_EQ(world_blocked(5.35f + 0.28f - 1e-3f, -1.0f), 1);
}

TEST_F(Walk, EachPlaceTestsOnlyItsOwnBlockers) {
    // (1.1, 1.0) lies on a queue belt of the hall and in the open at home.
    at_home = 0;
    EXPECT_EQ(world_blocked(1.1f, 1.0f), 1);
    at_home = 1;
    EXPECT_EQ(world_blocked(1.1f, 1.0f), 0);
    // The home desk does not exist in the hall.
    EXPECT_EQ(world_blocked(0.5f, -2.0f), 1);
    at_home = 0;
    EXPECT_EQ(world_blocked(0.5f, -2.0f), 0);
}

TEST_F(Walk, BarrierLineCannotBeCrossedAnywhere) {
    // Sweep the whole width from both sides, walking and running, straight and
    // at an angle; the largest frame step (0.42 units) must not tunnel through.
    const float yaws_north[] = {0.0f, 0.4f, -0.4f};     // facing -z (toward the city side)
    const float yaws_south[] = {MATH_PI, MATH_PI + 0.4f, MATH_PI - 0.4f};
    for (int run = 0; run < 2; run++) {
        // The small excess on the bound keeps accumulated rounding in x from dropping the last
        // start position at 9.7.
        for (float x = -9.7f; x <= 9.7f + 1e-4f; x += 0.05f) {
            for (int k = 0; k < 3; k++) {
                release_all();
                hold('W');
                if (run) hold(VK_SHIFT);
                place(x, -4.0f, yaws_north[k]);
                // Sixty running frames cover about 25 units, far more than the 1.5 to the line, so
                // most frames push against the barrier. The check runs per frame to catch a
                // crossing at once.
                for (int i = 0; i < 60; i++) {
                    player_walk(0.1f);
                    ASSERT_GT(player.z, -5.5f) << "crossed from the arrival side at x " << x;
                }
                place(x, -7.3f, yaws_south[k]);
                for (int i = 0; i < 60; i++) {
                    player_walk(0.1f);
                    ASSERT_LT(player.z, -5.5f) << "crossed from the city side at x " << x;
                }
            }
        }
    }
}

TEST_F(Walk, EastWallStopsAtTheLimitAndSlidingKeepsZMoving) {
    hold('W');
    place(6.0f, 4.0f, MATH_PI / 2.0f);  // facing +x
    walk_for(3.0f, 0.02f);
    EXPECT_LE(player.x, 9.7f);
    // A step that would pass the limit is refused rather than shortened, so the player may stop up
    // to one step short: 2.4 * 0.02 = 0.048.
    EXPECT_GT(player.x, 9.7f - 2.4f * 0.02f);
    EXPECT_NEAR(player.z, 4.0f, 1e-3);

    // At an angle: x stays at the wall while z keeps sliding.
    place(6.0f, 5.5f, 1.2f);  // forward (0.93, -0.36)
    // The x part of the speed is 2.4 * 0.93, about 2.24 a second, so the 3.7 units to the wall
    // take roughly 1.65 s and the player is at the wall when this ends.
    walk_for(2.0f, 0.02f);
    ASSERT_GT(player.x, 9.7f - 0.05f);
    float last_z = player.z;
    for (int i = 0; i < 20; i++) {
        player_walk(0.02f);
        EXPECT_LT(player.z, last_z) << "sliding along the wall";
        EXPECT_LE(player.x, 9.7f);
        last_z = player.z;
    }
}

TEST_F(Walk, InsideABlockerOnlyAClearEndMoves) {
    hold('W');
    place(5.0f, -1.0f, 0.0f);  // the centre of a column
    for (int i = 0; i < 10; i++) player_walk(0.02f);
    EXPECT_FLOAT_EQ(player.x, 5.0f);
    EXPECT_FLOAT_EQ(player.z, -1.0f) << "small steps ending inside are refused";

    hold('D');  // both axes refused while the ends stay inside
    player_walk(0.05f);
    EXPECT_FLOAT_EQ(player.x, 5.0f);
    EXPECT_FLOAT_EQ(player.z, -1.0f);
    input.key_down['D'] = 0;

    hold(VK_SHIFT);
    // Only the end of a step is tested, not the path, which lets a long step leave a blocker that
    // short ones cannot. Running covers 4.2 * 0.2 = 0.84, from z -1 to -1.84.
    player_walk(0.2f);  // 0.84 units: ends clear of the column
    EXPECT_FLOAT_EQ(player.x, 5.0f);
    EXPECT_NEAR(player.z, -1.84f, 1e-4);
}

TEST_F(Walk, HomeStartCannotReachDeskOrBed) {
    at_home = 1;
    struct Rect {
        float x0, z0, x1, z1;
    };
    const Rect desk = {-0.05f, -2.6f, 1.65f, -1.75f}, bed = {-2.1f, -0.3f, -1.05f, 1.95f},
               chair = {0.3f, -1.7f, 0.9f, -1.1f};
    const Rect keep_out[] = {desk, bed, chair};
    // Walk from the start toward every direction, turning a little each frame.
    for (int dir = 0; dir < 16; dir++) {
        // Straight walks probe the headings in steps of 22.5 degrees; the turning ones curve round
        // and meet the furniture at many more angles and offsets.
        for (int turn = -1; turn <= 1; turn++) {
            release_all();
            hold('W');
            if (turn < 0) hold(VK_LEFT);
            if (turn > 0) hold(VK_RIGHT);
            place(0.0f, 1.6f, (float)dir * MATH_PI / 8.0f);
            for (int i = 0; i < 300; i++) {
                player_walk(0.03f);
                for (const Rect& r : keep_out) {
                    // Overlap of the player's square with the rectangle on both axes. The 1e-5
                    // margin lets the square touch an edge, which the collision rule permits.
                    bool inside = player.x + 0.28f > r.x0 + 1e-5f && player.x - 0.28f < r.x1 - 1e-5f &&
                                  player.z + 0.28f > r.z0 + 1e-5f && player.z - 0.28f < r.z1 - 1e-5f;
                    ASSERT_FALSE(inside) << "dir " << dir << " turn " << turn << " at " << player.x << ","
                                         << player.z;
                }
                ASSERT_LE(std::fabs(player.x), 1.72f);
                ASSERT_LE(std::fabs(player.z), 2.22f);
            }
        }
    }
}

TEST_F(Walk, SpeedsAndDiagonals) {
    // Each axis moves at full speed, so a diagonal is longer by the square root of 2: 0.24 becomes
    // about 0.339. Opposite keys cancel to zero.
    struct Case {
        const char* name;
        int keys[3];
        float distance;  // per 0.1 s
    } cases[] = {
        {"forward", {'W', 0, 0}, 0.24f},
        {"up arrow", {VK_UP, 0, 0}, 0.24f},
        {"diagonal W+D", {'W', 'D', 0}, 0.24f * std::sqrt(2.0f)},
        {"diagonal running", {'W', 'A', VK_SHIFT}, 0.42f * std::sqrt(2.0f)},
        {"W and S cancel", {'W', 'S', 0}, 0.0f},
        {"A and D cancel", {'A', 'D', 0}, 0.0f},
        {"back", {VK_DOWN, 0, 0}, 0.24f},
    };
    for (const Case& c : cases) {
        release_all();
        // Zero marks an unused slot in the key list, not a key.
        for (int k : c.keys)
            if (k) hold(k);
        place(0.0f, 6.0f, 0.0f);
        player_walk(0.1f);
        float d = std::hypot(player.x - 0.0f, player.z - 6.0f);
        EXPECT_NEAR(d, c.distance, 1e-4) << c.name;
    }
    // Directions: forward is (sin yaw, -cos yaw), right is (cos yaw, sin yaw).
    release_all();
    hold('D');
    place(0.0f, 6.0f, 0.0f);
    player_walk(0.1f);
    EXPECT_NEAR(player.x, 0.24f, 1e-5);
    EXPECT_NEAR(player.z, 6.0f, 1e-5);
}

TEST_F(Walk, TurningAndPitchClamp) {
    hold(VK_PRIOR);
    walk_for(2.0f, 0.1f);
    EXPECT_FLOAT_EQ(player.pitch, 1.2f);
    EXPECT_FLOAT_EQ(camera.pitch, 1.2f);
    release_all();
    hold(VK_NEXT);
    // Going from 1.2 down to -1.2 is twice the distance of the first climb from level, hence the
    // longer hold.
    walk_for(4.0f, 0.1f);
    EXPECT_FLOAT_EQ(player.pitch, -1.2f);

    release_all();
    hold(VK_RIGHT);
    place(0.0f, 6.0f, 0.0f);
    walk_for(1.0f, 0.1f);
    EXPECT_NEAR(player.yaw, 2.2f, 1e-4);
    // At 2.2 radians a second, five more seconds add 11 to the 2.2 already turned. The total of
    // 13.2 is more than two full turns, so any wrapping would show.
    walk_for(5.0f, 0.1f);
    EXPECT_NEAR(player.yaw, 13.2f, 1e-3) << "yaw is not wrapped";
}

TEST_F(Walk, FootstepsAndHeadBob) {
    hold('W');
    place(-8.0f, 5.8f, MATH_PI / 2.0f);  // open floor between the columns and the trolleys
    // The counter runs on across tests, so only the difference from here is meaningful.
    uint32_t steps0 = snd_mixer.requested_by_id[SND_STEP];
    // Start values outside the range of eye heights, so the first frame replaces both.
    float min_eye = 10.0f, max_eye = 0.0f;
    // 0.024 units a frame: a footstep when the stride would pass 0.75, i.e. every 32 frames.
    for (int i = 0; i < 320; i++) {
        player_walk(0.01f);
        ASSERT_LE(walk_stride, WALK_STRIDE);
        if (camera.height < min_eye) min_eye = camera.height;
        if (camera.height > max_eye) max_eye = camera.height;
        EXPECT_FLOAT_EQ(camera.x, player.x);
        EXPECT_FLOAT_EQ(camera.z, player.z);
    }
    EXPECT_EQ(snd_mixer.requested_by_id[SND_STEP] - steps0, 10u);
    EXPECT_EQ(snd_mixer.last_id, SND_STEP);
    // 320 frames of 0.024 make 7.68 units; a shorter distance would mean that something blocked
    // the way and that the step count proves nothing.
    EXPECT_NEAR(player.x, -8.0f + 7.68f, 1e-3);
    EXPECT_GE(min_eye, 1.62f - 1e-5f);
    EXPECT_LE(max_eye, 1.635f + 1e-5f);
    // The bob peaks at half a stride, 0.375. Frames land at 0.36 and 0.384, near enough to the
    // peak to exceed 1.634.
    EXPECT_GT(max_eye, 1.634f) << "the eye rises in mid-step";
}

TEST_F(Walk, ZeroTimeStepOnlyRefreshesTheCamera) {
    hold('W');
    hold(VK_LEFT);
    place(2.0f, 5.0f, 0.7f);
    player.pitch = 0.3f;
    walk_stride = 0.5f;
    // Zeroed so that the values checked below can only come from this one call.
    camera = CameraPose{0, 0, 0, 0, 0};
    uint32_t steps0 = snd_mixer.requested_by_id[SND_STEP];
    player_walk(0.0f);
    EXPECT_FLOAT_EQ(player.x, 2.0f);
    EXPECT_FLOAT_EQ(player.z, 5.0f);
    EXPECT_FLOAT_EQ(player.yaw, 0.7f);
    EXPECT_EQ(snd_mixer.requested_by_id[SND_STEP], steps0);
    EXPECT_FLOAT_EQ(walk_stride, 0.5f);
    EXPECT_FLOAT_EQ(camera.x, 2.0f);
    EXPECT_FLOAT_EQ(camera.z, 5.0f);
    EXPECT_FLOAT_EQ(camera.yaw, 0.7f);
    EXPECT_FLOAT_EQ(camera.pitch, 0.3f);
    // The bob follows the kept stride even without movement: sin(0.5 * pi / 0.75) is about 0.866,
    // which puts the eye near 1.633.
    EXPECT_NEAR(camera.height, 1.62f + 0.015f * std::sin(0.5f * MATH_PI / 0.75f), 1e-5);
}
