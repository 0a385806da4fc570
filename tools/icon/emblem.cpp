// The emblem. Sections: colours and shapes; the globe; the airliner; painting.
//
// The drawing is a function of a point (u, v) in the unit square (u to the
// right, v down) that gives a premultiplied colour; painting averages it over
// each pixel and writes the result with px_set_rgba.
#include "emblem.h"

#include "core/base.h"
#include "gfx/canvas.h"

namespace vintra_icon {

namespace {

// ---- colours and shapes ------------------------------------------------------------

struct Rgba {
    float r, g, b, a;  // premultiplied, 0..1
};

Rgba colour(uint32_t rgb, float a) {
    return {a * (float)((rgb >> 16) & 255) / 255.0f, a * (float)((rgb >> 8) & 255) / 255.0f,
            a * (float)(rgb & 255) / 255.0f, a};
}

Rgba mix(uint32_t from, uint32_t to, float t, float a) {
    Rgba x = colour(from, a), y = colour(to, a);
    return {math_lerp(x.r, y.r, t), math_lerp(x.g, y.g, t), math_lerp(x.b, y.b, t), a};
}

// src over dst.
void over(Rgba& dst, Rgba src) {
    float k = 1.0f - src.a;
    dst = {src.r + dst.r * k, src.g + dst.g * k, src.b + dst.b * k, src.a + dst.a * k};
}

// Colours, 0xRRGGBB.
const uint32_t OCEAN_LIT = 0x5CB4F4, OCEAN_DARK = 0x0C3C8E;
const uint32_t LAND_LIT = 0x8AD45A, LAND_DARK = 0x24661C;
const uint32_t INK = 0x0A2450;  // outlines of the globe and the airliner
const uint32_t WHITE = 0xFFFFFF, PLANE_SHADE = 0xB8C8DC;

// Placement, in units of the whole picture.
const float GLOBE_U = 0.45f, GLOBE_V = 0.55f, GLOBE_R = 0.42f;
// The airliner: its centre, its length and its heading. Below 32 px it is
// larger, nearer the middle and at 45 degrees, along the pixels' diagonals.
struct Flight {
    float u, v, len, dir_u, dir_v;
};
const Flight FLIGHT_LARGE = {0.63f, 0.38f, 0.58f, 0.8191520f, -0.5735764f};  // climbing at 35 degrees
const Flight FLIGHT_SMALL = {0.55f, 0.45f, 0.68f, 0.7071068f, -0.7071068f};

const int PIXEL_PLANE_SIZE = 16;  // the size whose airliner is a pixel table (below)

const Flight& flight(int size) { return size < 32 ? FLIGHT_SMALL : FLIGHT_LARGE; }

// ---- the globe -----------------------------------------------------------------------

// Land as oval blobs on the sphere: Europe, Africa and most of Asia, seen from
// above the Mediterranean. Centre longitude and latitude, then the radii along
// each; degrees, the longitude distances shrunk towards the poles.
struct Blob {
    float lon, lat, rlon, rlat;
};
const Blob LAND[] = {
    { 12,  50, 16,  9},  // Europe
    { 20,  64,  9,  6},  // Scandinavia
    { 75,  60, 48, 12},  // Russia
    { 70,  43, 30, 10},  // Central Asia
    {110,  35, 18, 14},  // China
    { 78,  20,  8, 10},  // India
    { 46,  23, 10,  8},  // Arabia
    { 12,  16, 26, 12},  // Sahara
    { 24,  -8, 15, 20},  // Africa south of the Sahara
    { -5,  40,  5,  4},  // Iberia
};

const float VIEW_LON = 38, VIEW_LAT = 28;  // degrees: the point facing the viewer
const float DEG = MATH_PI / 180.0f;

int is_land(float lon, float lat) {
    // A wobble on the threshold keeps the coasts from looking like ellipses.
    float wobble = 0.25f * math_sin(lon * 0.31f) * math_sin(lat * 0.27f);  // a period of about 20 degrees
    for (const Blob& b : LAND) {
        float dl = (lon - b.lon) * math_cos(lat * DEG) / b.rlon, dp = (lat - b.lat) / b.rlat;
        if (dl * dl + dp * dp < 1.0f + wobble) return 1;
    }
    return 0;
}

// Half a grid line's width, in degrees; 0 when the grid is left out.
float grid_half_width(int size) {
    if (size < 32) return 0;
    float units = 0.45f / (float)size;
    if (units < 0.003f) units = 0.003f;
    return units / GLOBE_R / DEG;
}

float near_multiple(float deg, float step) {
    float f = deg / step - (float)math_floor(deg / step);
    return (f < 0.5f ? f : 1.0f - f) * step;
}

// The sphere lit from the upper left, with a highlight; land; the grid.
Rgba globe(float u, float v, int size) {
    float x = (u - GLOBE_U) / GLOBE_R, y = -(v - GLOBE_V) / GLOBE_R;
    float d2 = x * x + y * y;
    if (d2 >= 1.0f) return {0, 0, 0, 0};
    float z = math_sqrt(1.0f - d2);
    // Light (-0.45, 0.6, 0.66) normalised; the half vector for the highlight.
    float lit = math_clamp(-0.45f * x + 0.6f * y + 0.66f * z, 0.0f, 1.0f);
    float half = math_clamp(-0.24f * x + 0.32f * y + 0.92f * z, 0.0f, 1.0f);
    float spec = half * half;
    spec = spec * spec;
    spec = spec * spec * spec;  // half^24
    // The north pole tips towards the viewer by VIEW_LAT.
    float sy = y * math_cos(VIEW_LAT * DEG) + z * math_sin(VIEW_LAT * DEG);
    float sz = -y * math_sin(VIEW_LAT * DEG) + z * math_cos(VIEW_LAT * DEG);
    float lat = math_atan2(sy, math_sqrt(1.0f - sy * sy)) / DEG;
    float lon = VIEW_LON + math_atan2(x, sz) / DEG;
    float shade = 0.15f + 0.85f * lit;
    // Under the 16 px pixel airliner a bright globe would leave white on near-white.
    if (size == PIXEL_PLANE_SIZE) {
        shade *= 0.6f;
        spec = 0;
    }
    Rgba c = is_land(lon, lat) ? mix(LAND_DARK, LAND_LIT, shade, 1.0f) : mix(OCEAN_DARK, OCEAN_LIT, shade, 1.0f);
    float gw = grid_half_width(size);
    if (gw > 0 && (near_multiple(lon, 30) < gw / math_cos(lat * DEG) || near_multiple(lat, 30) < gw))
        over(c, colour(WHITE, 0.35f));
    over(c, colour(WHITE, 0.75f * spec));
    // The rim: at least one pixel of ink, so the globe stands out on any background.
    float rim = 1.1f / (float)size;
    if (rim < 0.018f) rim = 0.018f;
    if (math_sqrt(d2) > 1.0f - rim / GLOBE_R) over(c, colour(INK, 0.9f));
    return c;
}

// A soft oval under the globe.
Rgba ground_shadow(float u, float v) {
    float x = (u - 0.5f) / 0.36f, y = (v - 0.955f) / 0.04f;
    float d2 = x * x + y * y;
    return d2 < 1.0f ? colour(0x000000, 0.3f * (1.0f - d2)) : Rgba{0, 0, 0, 0};
}

// ---- the airliner ----------------------------------------------------------------------

// Seen from above, nose first; (along, across) in plane lengths, the right half
// from the nose to the tail. The left half is its mirror image.
struct Pt {
    float a, b;
};
const Pt PLANE_HALF[] = {
    {0.50f, 0.000f}, {0.46f, 0.040f}, {0.38f, 0.060f},  // nose
    {0.10f, 0.060f}, {-0.14f, 0.470f}, {-0.23f, 0.470f}, {-0.08f, 0.060f},  // wing
    {-0.33f, 0.055f}, {-0.46f, 0.200f}, {-0.52f, 0.200f}, {-0.47f, 0.030f},  // tailplane
    {-0.50f, 0.000f},
};
const int HALF_POINTS = sizeof(PLANE_HALF) / sizeof(PLANE_HALF[0]);

// The nose and the tail end lie on the axis and are not mirrored.
const int PLANE_POINTS = 2 * HALF_POINTS - 2;

Pt plane_point(int i) {
    // 0..HALF_POINTS-1 the right half, then the left half back towards the nose.
    if (i < HALF_POINTS) return PLANE_HALF[i];
    Pt p = PLANE_HALF[2 * HALF_POINTS - 2 - i];
    return {p.a, -p.b};
}

// Distance from (a, b) to the outline, negative inside (even-odd crossings).
float plane_distance(float a, float b) {
    int inside = 0;
    float best = 1e9f;
    for (int i = 0, j = PLANE_POINTS - 1; i < PLANE_POINTS; j = i++) {
        Pt p = plane_point(i), q = plane_point(j);
        if ((p.b > b) != (q.b > b) && a < (q.a - p.a) * (b - p.b) / (q.b - p.b) + p.a) inside = !inside;
        float ea = q.a - p.a, eb = q.b - p.b;
        float t = math_clamp(((a - p.a) * ea + (b - p.b) * eb) / (ea * ea + eb * eb), 0.0f, 1.0f);
        float da = a - p.a - t * ea, db = b - p.b - t * eb;
        float d = math_sqrt(da * da + db * db);
        if (d < best) best = d;
    }
    return inside ? -best : best;
}

// (u, v) in the airliner's frame, in plane lengths from its centre.
void plane_frame(float u, float v, int size, float& a, float& b) {
    const Flight& f = flight(size);
    float du = (u - f.u) / f.len, dv = (v - f.v) / f.len;
    a = du * f.dir_u + dv * f.dir_v;
    b = -du * f.dir_v + dv * f.dir_u;
}

// White, shaded along its right side, with an ink outline. Below 32 px the
// wings and the fuselage would be thinner than a pixel and the outline would
// swallow them, so the white grows and the outline shrinks to half a pixel.
Rgba plane(float u, float v, int size) {
    float a, b;
    plane_frame(u, v, size, a, b);
    float px = 1.0f / (float)size / flight(size).len;
    float grow = size < 32 ? 0.015f : 0.0f;
    float ink = size < 32 ? 0.7f * px : px < 0.012f ? 0.012f : px;
    float d = plane_distance(a, b) - grow;
    if (d > ink) return {0, 0, 0, 0};
    if (d > 0) return colour(INK, 1.0f);
    return b > 0.0f ? mix(WHITE, PLANE_SHADE, math_clamp(b * 4.0f, 0.0f, 1.0f), 1.0f) : colour(WHITE, 1.0f);
}

// The airliner's shadow on the globe, down and to the right.
Rgba plane_shadow(float u, float v, int size) {
    float a, b;
    plane_frame(u - 0.035f, v - 0.05f, size, a, b);
    return plane_distance(a, b) < 0 ? colour(0x000000, 0.28f) : Rgba{0, 0, 0, 0};
}

// Contrails behind the engines (one behind the fuselage at small sizes, where
// two would merge), thinning out and fading over 0.8 plane lengths.
Rgba contrail(float u, float v, int size) {
    float a, b;
    plane_frame(u, v, size, a, b);
    if (a > -0.1f || a < -0.9f) return {0, 0, 0, 0};
    float t = (-0.1f - a) / 0.8f;  // 0 at the wing, 1 at the end
    float px = 1.0f / (float)size / flight(size).len;
    float half = 0.035f + 0.03f * t + (size < 48 ? 0.02f : 0.0f);
    float off = math_abs(b) - (size >= 48 ? 0.2f : 0.0f);  // the engines are 0.2 lengths out
    if (half < 0.6f * px) half = 0.6f * px;
    return math_abs(off) < half ? colour(WHITE, 0.85f * (1.0f - t)) : Rgba{0, 0, 0, 0};
}

// At 16 px any drawn airliner blurs into a white blot, so it is laid out pixel
// by pixel instead: heading up and to the right, the left wing along rows and
// the right wing down columns, as 45 degrees puts them. '#' white, the rest
// shows the globe.
const char* const PIXEL_PLANE[PIXEL_PLANE_SIZE] = {
    "................",
    "................",
    "............##..",
    "...........###..",
    "..........###...",
    ".....#######....",
    "....#######.....",
    ".......####.....",
    "......#####.....",
    "...#####.##.....",
    ".....##..##.....",
    "......#..#......",
    "......#.........",
    "................",
    "................",
    "................",
};

int pixel_plane_at(int x, int y) {
    if (x < 0 || y < 0 || x >= PIXEL_PLANE_SIZE || y >= PIXEL_PLANE_SIZE) return 0;
    return PIXEL_PLANE[y][x] == '#';
}

// Over the painted 16 px globe on the canvas: the airliner, its right wing
// (x + y > 16) in the shade, and ink beside it only off the globe, where it
// would otherwise vanish on a light background; on the globe, ink would
// darken most of it.
void paint_pixel_plane(void) {
    for (int y = 0; y < PIXEL_PLANE_SIZE; y++)
        for (int x = 0; x < PIXEL_PLANE_SIZE; x++) {
            int alpha = canvas.pixels[(y * canvas.width + x) * 4 + 3];
            if (pixel_plane_at(x, y))
                px_tint(x, y, x + y > 16 ? PLANE_SHADE : WHITE, 0);
            else if (alpha < 255 && (pixel_plane_at(x - 1, y) || pixel_plane_at(x + 1, y) ||
                                     pixel_plane_at(x, y - 1) || pixel_plane_at(x, y + 1)))
                px_tint(x, y, INK, 0);
        }
}

Rgba sample(float u, float v, int size) {
    Rgba c = {0, 0, 0, 0};
    if (size >= 48) over(c, ground_shadow(u, v));
    Rgba g = globe(u, v, size);
    over(c, g);
    if (size > PIXEL_PLANE_SIZE) over(c, contrail(u, v, size));  // at 16 px it only greys the globe
    if (size >= 48 && g.a > 0) {
        Rgba s = plane_shadow(u, v, size);
        s = {s.r * g.a, s.g * g.a, s.b * g.a, s.a * g.a};  // falls on the globe only
        over(c, s);
    }
    if (size != PIXEL_PLANE_SIZE) over(c, plane(u, v, size));
    return c;
}

// ---- painting ------------------------------------------------------------------------------

const int SUB = 4;       // samples per pixel along each side
const int TILE = 128;    // 128 x 128 fills the canvas

// Paints the pixels (x0..x0+w-1, y0..y0+h-1) of the picture at `size` on the
// canvas, then copies them into img.
void paint_tile(int size, int x0, int y0, int w, int h, IconImage& img) {
    canvas_begin(w, h);  // every pixel is written below
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgba sum = {0, 0, 0, 0};
            for (int sy = 0; sy < SUB; sy++)
                for (int sx = 0; sx < SUB; sx++) {
                    float u = ((float)(x0 + x) + ((float)sx + 0.5f) / SUB) / (float)size;
                    float v = ((float)(y0 + y) + ((float)sy + 0.5f) / SUB) / (float)size;
                    Rgba s = sample(u, v, size);
                    sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b, sum.a + s.a};
                }
            float a = sum.a / (SUB * SUB);
            if (a <= 0.0f) {
                px_set_rgba(x, y, 0, 0, 0, 0);
                continue;
            }
            // Back from premultiplied; rounded to the nearest step.
            px_set_rgba(x, y, (int)(255.0f * sum.r / sum.a + 0.5f), (int)(255.0f * sum.g / sum.a + 0.5f),
                        (int)(255.0f * sum.b / sum.a + 0.5f), (int)(255.0f * a + 0.5f));
        }
    if (size == PIXEL_PLANE_SIZE) paint_pixel_plane();
    for (int y = 0; y < h; y++)
        mem_copy(&img.rgba[((size_t)(y0 + y) * size + x0) * 4], canvas.pixels + (size_t)y * w * 4, w * 4);
}

}  // namespace

IconImage emblem_paint(int size) {
    IconImage img;
    if (size < 1 || size > ICON_MAX_SIZE) return img;
    img.size = size;
    img.rgba.assign((size_t)size * size * 4, 0);
    for (int y0 = 0; y0 < size; y0 += TILE)
        for (int x0 = 0; x0 < size; x0 += TILE) {
            int w = size - x0 < TILE ? size - x0 : TILE, h = size - y0 < TILE ? size - y0 : TILE;
            paint_tile(size, x0, y0, w, h, img);
        }
    return img;
}

}  // namespace vintra_icon
