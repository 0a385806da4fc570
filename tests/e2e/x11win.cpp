// A tiny X11 helper for the end-to-end tests:
//   x11win wait TITLE SECONDS   waits for a top-level window with this title, prints "W H"
//   x11win close TITLE          asks that window to close, as a window manager's close button does
//   x11win drawn TITLE SECONDS  waits until the window shows something other than black at its centre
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
            XWindowAttributes a;
            if (w && XGetWindowAttributes(d, w, &a)) {
                XImage* img = XGetImage(d, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
                unsigned long px = img ? XGetPixel(img, 0, 0) : 0;
                if (img) XDestroyImage(img);
                if (px & 0xFFFFFF) return 0;
            }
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
