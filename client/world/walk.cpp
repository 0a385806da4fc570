// Walking and collision in the hall and the home room.
#include "world/walk.h"

#include "audio/snd.h"
#include "core/base.h"
#include "core/input.h"
#include "core/scene.h"
#include "world/mesh.h"

// Turns held keys into a new player pose, testing each candidate position against a room rectangle
// and a slice of the shared blocker table. The at_home flag picks both, so the hall must be
// recorded before the home room, each once its blockers are in the table. The distance really
// covered then drives footsteps and head bob, and the camera is written last.
int walk_hall_end = 0;
int walk_home_end = 0;
float walk_stride = 0.0f;

void walk_record_hall(void) {
    walk_hall_end = blockers.count;
    // Keeps the home range from having a negative length until the home room is recorded.
    if (walk_home_end < walk_hall_end) walk_home_end = walk_hall_end;
}

void walk_record_home(void) {
    walk_home_end = blockers.count;
}

// Room rectangles the player's centre must stay inside: the walls minus 0.3.
struct WalkRoom {
    float x0, z0, x1, z1;
};
static const WalkRoom WALK_HALL_ROOM = {-9.7f, -11.7f, 9.7f, 7.7f};
static const WalkRoom WALK_HOME_ROOM = {-1.72f, -2.22f, 1.72f, 2.22f};

void walk_clamp_to_room(float* x, float* z) {
    const WalkRoom& room = at_home ? WALK_HOME_ROOM : WALK_HALL_ROOM;
    *x = math_clamp(*x, room.x0, room.x1);
    *z = math_clamp(*z, room.z0, room.z1);
}

int world_blocked(float x, float z) {
    const WalkRoom& room = at_home ? WALK_HOME_ROOM : WALK_HALL_ROOM;
    // The edges themselves count as inside, so a position that walk_clamp_to_room put on one
    // passes this test.
    if (x < room.x0 || x > room.x1 || z < room.z0 || z > room.z1) return 1;
    int first = at_home ? walk_hall_end : 0;
    int last = at_home ? walk_home_end : walk_hall_end;
    // Entries past the table's current count are not read, even if a recorded end lies beyond it.
    if (last > blockers.count) last = blockers.count;
    if (first < 0) first = 0;
    const float h = WALK_HALF_SIZE;
    for (int i = first; i < last; i++) {
        const BlockerRect& b = blockers.rects[i];
        // Strict: touching a blocker is allowed.
        if (b.x0 < x + h && x - h < b.x1 && b.z0 < z + h && z - h < b.z1) return 1;
    }
    return 0;
}

static int held(int vk) {
    return (vk >= 0 && vk < 256) ? input.key_down[vk] != 0 : 0;
}

void player_walk(float dt) {
    float speed = held(VK_SHIFT) ? WALK_RUN_SPEED : WALK_SPEED;

    float f = 0.0f, r = 0.0f;
    if (held('W') || held(VK_UP)) f = 1.0f;
    // Subtracting makes opposite keys cancel: W and S together give 0.
    if (held('S') || held(VK_DOWN)) f -= 1.0f;
    if (held('A')) r = -1.0f;
    if (held('D')) r += 1.0f;

    if (held(VK_LEFT)) player.yaw -= 2.2f * dt;
    if (held(VK_RIGHT)) player.yaw += 2.2f * dt;
    if (held(VK_PRIOR)) player.pitch += 1.5f * dt;
    if (held(VK_NEXT)) player.pitch -= 1.5f * dt;

    float x0 = player.x, z0 = player.z;
    float sy = math_sin(player.yaw), cy = math_cos(player.yaw);
    // Axes tried separately, x first, so the player slides along walls.
    float nx = player.x + speed * dt * (cy * r + sy * f);
    if (!world_blocked(nx, player.z)) player.x = nx;
    // At yaw 0 forward is -z: W walking with dt 0.1 lowers z by 0.24.
    float nz = player.z + speed * dt * (sy * r - cy * f);
    if (!world_blocked(player.x, nz)) player.z = nz;

    // Measured from the accepted position, so pushing against a wall adds no stride and plays no
    // step.
    float dx = player.x - x0, dz = player.z - z0;
    float d = math_sqrt(dx * dx + dz * dz);
    if (walk_stride + d > WALK_STRIDE) {
        walk_stride = 0.0f;  // the remainder beyond a stride is dropped
        snd_play(SND_STEP, 0.5f);
    } else {
        walk_stride += d;
    }

    player.pitch = math_clamp(player.pitch, -1.2f, 1.2f);

    camera.x = player.x;
    // The sine's half wave is 0 at stride 0 and at 0.75, so the reset at a footstep causes no
    // visible jump; mid-stride the eye is 0.015 higher.
    camera.height = WALK_EYE + 0.015f * math_sin(walk_stride * MATH_PI / WALK_STRIDE);
    camera.z = player.z;
    camera.yaw = player.yaw;
    camera.pitch = player.pitch;
}
