// A tiny X11 helper for the end-to-end tests:
//   x11win wait TITLE SECONDS   waits for a top-level window with this title, prints "W H"
//   x11win close TITLE          asks that window to close, as a window manager's close button does
//   x11win drawn TITLE SECONDS  waits until the window (or a child: Wine draws OpenGL into one)
//                               shows something other than black around its centre
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static Window find(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        int same = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes a;
        if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; i++) found = find(d, kids[i], title);
        if (kids) XFree(kids);
    }
    return found;
}

// Windows come and go while the tree is walked (Wine makes and drops some at
// start-up); a request on one that has gone is simply no match.
static int ignore_error(Display*, XErrorEvent*) { return 0; }

// Any pixel of a 16 x 16 block at the centre that is not black: a single pixel
// may be a black text shadow on a screen that has drawn.
static int centre_pixel_lit(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 16 || a.height < 16) return 0;
    XImage* img = XGetImage(d, w, a.width / 2 - 8, a.height / 2 - 8, 16, 16, AllPlanes, ZPixmap);
    if (!img) return 0;
    int lit = 0;
    for (int y = 0; y < 16 && !lit; y++)
        for (int x = 0; x < 16 && !lit; x++) lit = (XGetPixel(img, x, y) & 0xFFFFFF) != 0;
    XDestroyImage(img);
    return lit;
}

// The window's centre, or that of a child: Wine draws OpenGL into a child
// window of its own visual, which the top-level window's image does not show.
static int lit_centre(Display* d, Window w, int depth) {
    if (centre_pixel_lit(d, w)) return 1;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    int lit = 0;
    if (depth > 0 && XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !lit; i++) lit = lit_centre(d, kids[i], depth - 1);
        if (kids) XFree(kids);
    }
    return lit;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11win: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_error);
    const char* title = argv[2];
    if (std::strcmp(argv[1], "wait") == 0) {
        int tenths = (argc > 3 ? std::atoi(argv[3]) : 10) * 10;
        for (int i = 0; i < tenths; i++) {
            Window w = find(d, DefaultRootWindow(d), title);
            if (w) {
                XWindowAttributes a;
                XGetWindowAttributes(d, w, &a);
                std::printf("%d %d\n", a.width, a.height);
                return 0;
            }
            usleep(100000);
        }
        return 1;
    }
    if (std::strcmp(argv[1], "drawn") == 0) {
        int hundredths = (argc > 3 ? std::atoi(argv[3]) : 10) * 100;
        for (int i = 0; i < hundredths; i++) {
            Window w = find(d, DefaultRootWindow(d), title);
            if (w && lit_centre(d, w, 1)) return 0;
            usleep(10000);
        }
        return 1;
    }
    if (std::strcmp(argv[1], "close") == 0) {
        Window w = find(d, DefaultRootWindow(d), title);
        if (!w) return 1;
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
        return 0;
    }
    return 2;
}
