// Scene rendering: sky and weather state, camera and projection, the hall
// pass in its fixed order, precipitation, and the head view of the 2D screens.
//
//   sky_update ............ pure: night factor, tint, sky colour, fog end
//   precipitation maths ... pure: particle start values and positions
//   camera / fog .......... GL set-up shared by every 3D pass
//   render_hall_scene ..... the airport pass (title screen and scenes 1..5)
//   portrait_view ......... head and shoulders inside a window rectangle
#include "world/render.h"

#include <GL/gl.h>

#include "community/ads.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "gfx/tex.h"
#include "gfx/ui.h"
#include "world/airport.h"
#include "world/batch.h"
#include "world/board.h"
#include "world/figure.h"
#include "world/mesh.h"
#include "world/outside.h"

SkyState sky = {0.0f, {1.0f, 1.0f, 1.0f}, 0x7E8A9A, 78.0f, {1, 0, 0, 200, 0, 10, 300}};
ViewCamera view_camera = {0.0f, 1.62f, 0.0f, 0.0f, 0.0f, 4.0f / 3.0f};
PrecipParticle precip[PRECIP_COUNT];

// S and R of the last sky_update (0 when it had no weather record): the fog
// and the precipitation of the same frame use the same values.
static float sky_s = 0.0f;
static float sky_r = 0.0f;

// ---------------------------------------------------------------------------
// Sky and weather (pure)

float sky_night_factor(float hour) {
    if (hour < 7.0f) return 1.0f;
    if (hour < 8.5f) return 1.0f - (hour - 7.0f) / 1.5f;  // dawn
    if (hour < 16.0f) return 0.0f;
    if (hour < 17.5f) return (hour - 16.0f) / 1.5f;       // dusk
    return 1.0f;
}

void sky_update(float hour, const Weather* weather) {
    if (weather) {
        sky.weather = *weather;
        sky_s = (float)weather->snowfall / 1000.0f;
        sky_r = (float)weather->rain / 1000.0f;
    } else {
        sky_s = 0.0f;
        sky_r = 0.0f;
    }
    float n = sky_night_factor(hour);
    sky.night = n;
    sky.window_tint[0] = math_lerp(1.0f, 0.4f, n);
    sky.window_tint[1] = math_lerp(1.0f, 0.44f, n);
    sky.window_tint[2] = math_lerp(1.0f, 0.58f, n);
    uint32_t haze = color_lerp(0xB0B8C4, 0x30343E, n);
    uint32_t clear = color_lerp(0x7E8A9A, 0x161C2A, n);
    sky.sky_colour = color_lerp(clear, haze, 0.6f * sky_s);  // snowfall pales the sky, rain does not
    sky.fog_end = 78.0f - 34.0f * sky_s - 18.0f * sky_r;
}

float sky_snowfall(void) { return sky_s; }
float sky_rain(void) { return sky_r; }

// ---------------------------------------------------------------------------
// Precipitation (pure). Falling happens only through t: every position is
// recomputed from the start values each frame.

// The precipitation step runs when either kind is above a trace; once it runs
// both are drawn in proportion, so sleet shows a few flakes in the rain.
static int precip_active(void) { return sky_s > 0.02f || sky_r > 0.02f; }

static int precip_clamp(int n) { return n < 0 ? 0 : (n > PRECIP_COUNT ? PRECIP_COUNT : n); }

int precip_snow_count(void) { return precip_active() ? precip_clamp((int)(700.0f * sky_s)) : 0; }

int precip_rain_count(void) { return precip_active() ? precip_clamp((int)(700.0f * sky_r * 0.8f)) : 0; }

void precip_init(void) {
    if (precip[0].speed != 0.0f) return;
    for (int i = 0; i < PRECIP_COUNT; i++) {
        precip[i].x = -10.6f - 16.0f * rng_unit();
        precip[i].y = 9.0f * rng_unit();
        precip[i].z = 30.0f * rng_unit() - 16.0f;
        precip[i].speed = 0.7f * rng_unit() + 0.6f;
    }
}

float precip_wrap_y(float y) {
    return y - 9.3f * (float)math_floor((y + 0.3f) / 9.3f);
}

void precip_snow_position(int i, float t, float wind, float* x, float* y, float* z) {
    const PrecipParticle& p = precip[i];
    float fi = (float)i;
    float px = 0.25f * math_sin(1.3f * t + fi) + 0.3f * wind * t + p.x + 26.6f;
    *x = px - 16.0f * (float)math_floor(px * 0.0625f) - 26.6f;  // stays just outside the glass wall
    *y = precip_wrap_y(p.y - t * p.speed);
    *z = 0.2f * math_sin(1.7f * fi + 0.9f * t) + p.z;
}

void precip_rain_position(int i, float t, float* x, float* y, float* z) {
    const PrecipParticle& p = precip[i];
    const PrecipParticle& q = precip[PRECIP_COUNT - 1 - i];
    *y = precip_wrap_y(p.y - (3.0f * p.speed + 7.0f) * t);
    *x = q.x;
    *z = q.z;
}

void render_officer_pose(float a, int conversation, float t, float* yaw, float* pitch, int* writing) {
    *pitch = 22.0f + (-4.0f - 22.0f) * a + (conversation ? 2.0f * math_sin(2.2f * t) : 0.0f);
    *yaw = a * (conversation ? 0.0f : 12.0f * math_sin(0.7f * t));
    *writing = a < 0.5f;
}

// ---------------------------------------------------------------------------
// What the camera sees

static const float VIEW_NEAR = 0.05f;
static const float VIEW_FAR = 220.0f;
static const float VIEW_TAN_HALF_FOV = 0.57735027f;  // tan 30 degrees

const int VIEW_PLANES = 6;  // near, far, right, left, top, bottom

// Eye coordinates of a world point: along the line of sight, to the right and up.
static void view_eye(const float p[3], float e[3]) {
    const ViewCamera& c = view_camera;
    float dx = p[0] - c.x, dy = p[1] - c.y, dz = p[2] - c.z;
    float cy = math_cos(c.yaw), sy = math_sin(c.yaw), cp = math_cos(c.pitch), sp = math_sin(c.pitch);
    float r = dz * cy - dx * sy;
    e[0] = -(r * cp - dy * sp);
    e[1] = dx * cy + dz * sy;
    e[2] = dy * cp + r * sp;
}

// Signed distances of a world point from the view's planes, positive outside.
// The side planes pass through the eye.
static void view_distances(float x, float y, float z, float d[VIEW_PLANES]) {
    const float p[3] = {x, y, z};
    float e[3];
    view_eye(p, e);
    float ahead = e[0], right = e[1], up = e[2];
    float th = VIEW_TAN_HALF_FOV * view_camera.aspect, tv = VIEW_TAN_HALF_FOV;
    float nh = math_sqrt(1.0f + th * th), nv = math_sqrt(1.0f + tv * tv);
    d[0] = VIEW_NEAR - ahead;
    d[1] = ahead - VIEW_FAR;
    d[2] = (right - ahead * th) / nh;
    d[3] = (-right - ahead * th) / nh;
    d[4] = (up - ahead * tv) / nv;
    d[5] = (-up - ahead * tv) / nv;
}

int camera_sees_sphere(float x, float y, float z, float radius) {
    float d[VIEW_PLANES];
    view_distances(x, y, z, d);
    for (int k = 0; k < VIEW_PLANES; k++)
        if (d[k] > radius) return 0;
    return 1;
}

int camera_sees_points(const float (*points)[3], int count) {
    int outside[VIEW_PLANES] = {0};
    for (int i = 0; i < count; i++) {
        float d[VIEW_PLANES];
        view_distances(points[i][0], points[i][1], points[i][2], d);
        for (int k = 0; k < VIEW_PLANES; k++) outside[k] += d[k] > 0.0f;
    }
    for (int k = 0; k < VIEW_PLANES; k++)
        if (count > 0 && outside[k] == count) return 0;
    return 1;
}

// The pixel edge a margin away from the pixel holding coordinate v, clamped to 0..size.
static float pixel_edge(float v, int size, int margin) {
    float edge = (float)(math_floor(math_clamp(v, -8.0f, (float)size + 8.0f)) + margin);
    return math_clamp(edge, 0.0f, (float)size);
}

int camera_screen_rect(const float (*points)[3], int count, int width, int height, int rect[4]) {
    const int MAX_POINTS = 4;
    if (count < 1 || count > MAX_POINTS || width <= 0 || height <= 0) return 0;
    // The polygon cut at the near plane: its corners in front, and where its
    // edges cross the plane.
    float eye[MAX_POINTS][3], kept[2 * MAX_POINTS][3];
    for (int i = 0; i < count; i++) view_eye(points[i], eye[i]);
    int n = 0;
    for (int i = 0; i < count; i++) {
        const float* a = eye[i];
        const float* b = eye[(i + 1) % count];
        if (a[0] >= VIEW_NEAR) {
            for (int k = 0; k < 3; k++) kept[n][k] = a[k];
            n++;
        }
        if ((a[0] >= VIEW_NEAR) != (b[0] >= VIEW_NEAR)) {
            float f = (VIEW_NEAR - a[0]) / (b[0] - a[0]);
            for (int k = 0; k < 3; k++) kept[n][k] = a[k] + (b[k] - a[k]) * f;
            n++;
        }
    }
    if (n == 0) return 0;
    float th = VIEW_TAN_HALF_FOV * view_camera.aspect, tv = VIEW_TAN_HALF_FOV;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int i = 0; i < n; i++) {
        float ahead = kept[i][0];  // at least the near distance
        float x = (kept[i][1] / (ahead * th) + 1.0f) * 0.5f * (float)width;
        float y = (kept[i][2] / (ahead * tv) + 1.0f) * 0.5f * (float)height;
        x0 = x < x0 ? x : x0;
        x1 = x > x1 ? x : x1;
        y0 = y < y0 ? y : y0;
        y1 = y > y1 ? y : y1;
    }
    // Two pixels of margin cover the rounding of OpenGL's own transform.
    x0 = pixel_edge(x0, width, -2);
    y0 = pixel_edge(y0, height, -2);
    x1 = pixel_edge(x1, width, 3);
    y1 = pixel_edge(y1, height, 3);
    if (x1 <= x0 || y1 <= y0) return 0;
    rect[0] = (int)x0;
    rect[1] = (int)y0;
    rect[2] = (int)x1;
    rect[3] = (int)y1;
    return 1;
}

// ---------------------------------------------------------------------------
// Camera and fog

static void colour_rgb(uint32_t c, float* r, float* g, float* b) {
    *r = (float)((c >> 16) & 0xFF) / 255.0f;
    *g = (float)((c >> 8) & 0xFF) / 255.0f;
    *b = (float)(c & 0xFF) / 255.0f;
}

static void clear_with(uint32_t colour) {
    float r, g, b;
    colour_rgb(colour, &r, &g, &b);
    glClearColor(r, g, b, 1.0f);
    glDepthMask(GL_TRUE);  // the clear writes depth only through the mask
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void set_perspective(float fov_deg, float aspect, float znear, float zfar) {
    float half = fov_deg * MATH_PI / 360.0f;
    float h = znear * math_sin(half) / math_cos(half);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-aspect * h, aspect * h, -h, h, znear, zfar);
    glMatrixMode(GL_MODELVIEW);
}

void fog_set(float start, float end, uint32_t colour) {
    float c[4];
    colour_rgb(colour, &c[0], &c[1], &c[2]);
    c[3] = 1.0f;
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogfv(GL_FOG_COLOR, c);
    glEnable(GL_FOG);
}

void camera_begin(uint32_t clear_colour, float x, float y, float z, float yaw, float pitch) {
    int w = screen_w > 0 ? screen_w : 1;
    int h = screen_h > 0 ? screen_h : 1;
    glViewport(0, 0, w, h);
    clear_with(clear_colour);
    float aspect = (float)w / (float)h;
    set_perspective(60.0f, aspect, VIEW_NEAR, VIEW_FAR);
    glLoadIdentity();
    glRotatef(-pitch * 180.0f / MATH_PI, 1.0f, 0.0f, 0.0f);
    glRotatef(yaw * 180.0f / MATH_PI, 0.0f, 1.0f, 0.0f);
    glTranslatef(-x, -y, -z);
    view_camera.x = x;
    view_camera.y = y;
    view_camera.z = z;
    view_camera.yaw = yaw;
    view_camera.pitch = pitch;
    view_camera.aspect = aspect;
}

// ---------------------------------------------------------------------------
// The hall pass

static void bind_slot(int slot) {
    glBindTexture(GL_TEXTURE_2D, TextureSlots[slot]);
}

// One ground quad at height y: corners (x, z, u, v), in white with the given
// alpha. Colours are given at every vertex, as everywhere in the pass, so that
// the driver needs no program of its own for a quad of one colour.
static void ground_quad(float y, const float c[4][4], float alpha) {
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
        glColor4f(1.0f, 1.0f, 1.0f, alpha);
        glTexCoord2f(c[k][2], c[k][3]);
        glVertex3f(c[k][0], y, c[k][1]);
    }
    glEnd();
}

static const float WET_GROUND[4][4] = {
    {-50.0f, -80.0f, 0.0f, 0.0f}, {-50.0f, 50.0f, 0.0f, 22.0f}, {-10.3f, 50.0f, 7.0f, 22.0f}, {-10.3f, -80.0f, 7.0f, 0.0f}};
static const float SNOW_GROUND[4][4] = {{-160.0f, -150.0f, 0.0f, 0.0f},
                                        {-160.0f, 150.0f, 0.0f, 40.0f},
                                        {-10.3f, 150.0f, 20.0f, 40.0f},
                                        {-10.3f, -150.0f, 20.0f, 0.0f}};

static void draw_precipitation(float t) {
    precip_init();
    float wind = ((float)sky.weather.wind / 1000.0f) * 1.6f;
    int snow = precip_snow_count();
    if (snow > 0) {
        bind_slot(SLOT_GLOW);
        glBlendFunc(GL_ONE, GL_ONE);
        float cp = math_cos(view_camera.yaw), sp = math_sin(view_camera.yaw);
        const float s = 0.04f;
        // A yaw-facing square per flake, as the glow sprites: corner sides and (u, v).
        static const float CORNERS[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
        static MeshVertex flakes[PRECIP_COUNT * 4];
        for (int i = 0; i < snow; i++) {
            float x, y, z;
            precip_snow_position(i, t, wind, &x, &y, &z);
            for (int k = 0; k < 4; k++) {
                const float* c = CORNERS[k];
                flakes[4 * i + k] =
                    MeshVertex{0.85f, 0.88f, 0.95f, c[2], c[3], x + c[0] * cp * s, y + c[1] * s, z + c[0] * sp * s};
            }
        }
        batch_draw_quads(flakes, snow);
    }
    int rain = precip_rain_count();
    if (rain > 0) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_LINES);
        for (int i = 0; i < rain; i++) {
            float x, y, z;
            precip_rain_position(i, t, &x, &y, &z);
            glColor4f(0.75f, 0.8f, 0.9f, 0.45f);
            glVertex3f(x, y, z);
            glColor4f(0.75f, 0.8f, 0.9f, 0.0f);
            glVertex3f(x + 0.08f * wind, y + 0.55f, z);
        }
        glEnd();
        glEnable(GL_TEXTURE_2D);
    }
}

// Steps 1-11: everything outside the glass, first with depth testing so that
// the hall's walls hide it except through the glass.
static void hall_outdoor(float t) {
    const float wet = (float)sky.weather.wetness / 1000.0f;
    const float cover = (float)sky.weather.snow_cover / 1000.0f;
    const float n = sky.night;

    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    fog_set(10.0f, sky.fog_end, sky.sky_colour);

    mesh_call_list(world_lists.outside);
    VehiclePose bus = {0.0f, 0.0f, 0.0f}, tractor = {0.0f, 0.0f, 0.0f};
    outside_draw_vehicles(t, &bus, &tractor);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);

    if (wet > 0.02f) {  // puddles fade out as snow covers them
        bind_slot(SLOT_PUDDLES);
        ground_quad(-0.275f, WET_GROUND, math_clamp(1.3f * wet, 0.0f, 1.0f) * (1.0f - cover));
    }
    if (cover > 0.02f) {
        bind_slot(SLOT_SNOW);
        ground_quad(-0.27f, SNOW_GROUND, math_clamp(1.2f * cover, 0.0f, 1.0f));
    }
    if (precip_active()) draw_precipitation(t);

    if (n > 0.01f) {  // multiply everything outside drawn so far by the tint
        glDisable(GL_TEXTURE_2D);
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        ui_fog_none();
        static const float TINTED[4][2] = {{0.3f, 8.2f}, {0.3f, -12.2f}, {4.3f, -12.2f}, {4.3f, 8.2f}};  // y, z
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            glColor3f(sky.window_tint[0], sky.window_tint[1], sky.window_tint[2]);
            glVertex3f(-10.14f, TINTED[k][0], TINTED[k][1]);
        }
        glEnd();
        fog_set(10.0f, sky.fog_end, sky.sky_colour);
        glEnable(GL_TEXTURE_2D);
    }

    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    mesh_call_list(world_lists.night_windows);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);

    // Glows: additive, fading to black with distance instead of to the sky.
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glFogfv(GL_FOG_COLOR, black);
    glFogf(GL_FOG_START, 15.0f);
    glFogf(GL_FOG_END, 2.4f * sky.fog_end);
    glBlendFunc(GL_ONE, GL_ONE);
    bind_slot(SLOT_GLOW);
    glBegin(GL_QUADS);
    outside_draw_glows(t, n, &bus, &tractor);
    glEnd();
    outside_draw_headlight_pool(&bus, wet, n);  // wet ground reflects more

    fog_set(10.0f, sky.fog_end, sky.sky_colour);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

// The people and the officer are opaque and depth-tested, so they look the
// same drawn before the hall as after it; drawn first, they let the depth test
// spare the shading of the hall and of the view outside wherever they hide it.
// (Everything blended that the outdoor pass draws lies beyond the glass wall.)
static void hall_figures(float t, int conversation) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    fog_set(10.0f, 62.0f, 0x6E7C90);  // the indoor fog

    float yaw, pitch;
    int writing;
    render_officer_pose(officer_attention, conversation, t, &yaw, &pitch, &writing);
    light_set_ambient(0.62f, 0.58f, 0.52f);
    light_set_directional(0.3f, -0.5f, -0.8f, 0.45f, 0.42f, 0.36f);
    batch_begin(view_camera.x, view_camera.y, view_camera.z);
    batch_translate(0.0f, 0.0f, -5.6f);  // seated behind the desk, facing the window (+z)
    figure_officer(nullptr, 1, t, yaw, pitch, writing);
    batch_draw();

    presence_draw_avatars(t);
}

// The outside shows only through the opening of the west glass wall: seen
// from inside the hall, everything the outdoor steps draw off the opening's
// part of the window stays hidden behind the hall's walls, so they are drawn
// in that rectangle only (GL window pixels x0, y0, x1, y1), or not at all.
// From anywhere else the whole window is theirs.
static int outside_view_rect(int rect[4]) {
    const ViewCamera& c = view_camera;
    const HallBox& in = HALL_INSIDE;
    int w = screen_w > 0 ? screen_w : 1, h = screen_h > 0 ? screen_h : 1;
    if (c.x <= in.x0 || c.x >= in.x1 || c.y <= in.y0 || c.y >= in.y1 || c.z <= in.z0 || c.z >= in.z1) {
        rect[0] = rect[1] = 0;
        rect[2] = w;
        rect[3] = h;
        return 1;
    }
    const HallBox& o = HALL_WINDOW;
    const float opening[4][3] = {{o.x0, o.y0, o.z0}, {o.x0, o.y1, o.z0}, {o.x1, o.y1, o.z1}, {o.x1, o.y0, o.z1}};
    return camera_sees_points(opening, 4) && camera_screen_rect(opening, 4, w, h, rect);
}

void render_hall_scene(float t, int conversation) {
    mesh_flush();  // the direct binds below must not leave a stale batch slot
    glAlphaFunc(GL_GREATER, 0.5f);  // for the foliage and the board
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    hall_figures(t, conversation);
    // The particles' start values are drawn from the generator on the first
    // frame with snow or rain, seen or not, so the generator's sequence stays as it was.
    if (precip_active()) precip_init();
    int outside[4];
    if (outside_view_rect(outside)) {
        glScissor(outside[0], outside[1], outside[2] - outside[0], outside[3] - outside[1]);
        glEnable(GL_SCISSOR_TEST);
        hall_outdoor(t);
        glDisable(GL_SCISSOR_TEST);
    }

    fog_set(10.0f, 62.0f, 0x6E7C90);  // indoor fog
    mesh_call_list(world_lists.hall);
    ads_draw();
    presence_draw_shadows();
    mesh_flush();

    mesh_call_list(world_lists.hall_alpha);
    glEnable(GL_ALPHA_TEST);
    board_draw();
    glDisable(GL_ALPHA_TEST);

    // The glass last, blended, without writing depth.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    mesh_call_list(world_lists.hall_glass);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

// ---------------------------------------------------------------------------
// Head view of the 2D screens

void portrait_view(int x, int y, int w, int h, const Appearance* app, int officer, float yaw_deg,
                   uint32_t background) {
    if (w <= 0 || h <= 0) return;
    int gy = screen_h - y - h;
    glViewport(x, gy, w, h);
    glScissor(x, gy, w, h);
    glEnable(GL_SCISSOR_TEST);
    clear_with(background);

    set_perspective(32.0f, (float)w / (float)h, 0.1f, 10.0f);
    glLoadIdentity();
    glTranslatef(0.0f, -0.07f, -0.95f);
    glRotatef(8.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(yaw_deg, 0.0f, 1.0f, 0.0f);

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    light_set_ambient(0.62f, 0.6f, 0.58f);
    light_set_directional(0.35f, -0.45f, -0.8f, 0.55f, 0.52f, 0.48f);
    light_set_simple(1);

    mesh_flush();
    if (officer) {
        mesh_box_solid(SLOT_CLOTH, 0x3E5A4A, -0.2f, -0.42f, -0.11f, 0.2f, -0.06f, 0.11f);     // uniform
        mesh_box_solid(SLOT_CLOTH, 0xB8D0E8, -0.06f, -0.3f, 0.11f, 0.06f, -0.06f, 0.115f);    // shirt front
        mesh_box_solid(SLOT_PLAIN, 0xC8A830, -0.24f, -0.1f, -0.06f, -0.12f, -0.06f, 0.06f);   // epaulettes
        mesh_box_solid(SLOT_PLAIN, 0xC8A830, 0.12f, -0.1f, -0.06f, 0.24f, -0.06f, 0.06f);
        mesh_box_solid(SLOT_PLAIN, 0xE8B890, -0.05f, -0.08f, -0.05f, 0.05f, 0.02f, 0.05f);    // neck
        mesh_flush();
        figure_head(nullptr, 1, SLOT_OFFICER_FACE);
    } else {
        mesh_box_solid(SLOT_CLOTH, figure_top_colour(app), -0.2f, -0.42f, -0.11f, 0.2f, -0.06f, 0.11f);
        mesh_box_solid(SLOT_PLAIN, figure_skin_colour(app), -0.05f, -0.08f, -0.05f, 0.05f, 0.02f, 0.05f);
        mesh_flush();
        figure_head(app, 0, SLOT_PHOTO);
    }

    light_set_simple(0);
    glDisable(GL_SCISSOR_TEST);
    ui_begin_2d();
}
