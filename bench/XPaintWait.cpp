// Press to the last pixel of a real click, as the X server sees it: moves the pointer to x, y
// of a window, then clicks there again and again through the server's test extension and
// watches the damage of that window and of any others named (every drawing the server does
// into them: a click may repaint another window of the program too). A click's time is from
// just before its press is sent to the last damage that comes within the quiet time after it;
// the clicks are one quiet time apart, so each click's paint is over before the next press.
//
//   bench_xpaint WINDOW[,WINDOW...] X Y CLICKS [--rects] [--before X,Y[,X,Y...]]
//
// Prints the median, lowest and highest time in microseconds, and what the server drew for the
// last click in each window: how many rectangles, how many pixels, their bounding box; --rects
// lists them. --before clicks, before each timed click, at one of the points given in the
// first window (the first point, then the next, and round again), waits until that click's
// paint is over and the pointer is back: a click whose result must differ from the last one's
// each time (another setting first) is timed so.
// The two extensions' libraries are opened at run time, so only Xlib's headers are needed.

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The damage notification as the damage library hands it over.
struct DamageNotify {
    int type;
    unsigned long serial;
    Bool sendEvent;
    Display* display;
    Drawable drawable;
    XID damage;
    int level;
    Bool more;
    Time timestamp;
    XRectangle area;
    XRectangle geometry;
};
constexpr int kDamageNotify = 0;
constexpr int kReportRawRectangles = 0;
// How long the window must stay undrawn for a click's paint to count as over.
constexpr auto kQuiet = std::chrono::milliseconds(80);

using Clock = std::chrono::steady_clock;

template <typename F>
F Symbol(void* library, const char* name) {
    void* f = library ? dlsym(library, name) : nullptr;
    if (!f) {
        std::fprintf(stderr, "bench_xpaint: %s is missing (%s)\n", name, dlerror());
        std::exit(1);
    }
    return reinterpret_cast<F>(f);
}

struct Rect {
    Drawable window;
    int x, y, width, height;
};

// Waits for the window's damage until none has come for the quiet time; returns the time of
// the last one (start when none came) and collects the rectangles.
Clock::time_point DrawnUntil(Display* display, int damageEvent, Clock::time_point start,
                             std::vector<Rect>& rects) {
    Clock::time_point last = start;
    bool any = false;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEvent + kDamageNotify) {
                const auto& notify = reinterpret_cast<const DamageNotify&>(event);
                rects.push_back({notify.drawable, notify.area.x, notify.area.y, notify.area.width,
                                 notify.area.height});
                last = Clock::now();
                any = true;
            }
        }
        const Clock::time_point deadline = (any ? last : Clock::now()) + kQuiet;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return last;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_xpaint WINDOW[,WINDOW...] X Y CLICKS [--rects]\n");
        return 2;
    }
    std::vector<Window> windows;
    for (char* p = argv[1]; *p != '\0';) {
        windows.push_back(std::strtoul(p, &p, 0));
        if (*p == ',')
            ++p;
        else if (*p != '\0')
            break;
    }
    const Window window = windows.front();
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const int clicks = std::max(1, std::atoi(argv[4]));
    bool listRects = false;
    std::vector<std::pair<int, int>> before;
    for (int a = 5; a < argc; ++a) {
        if (std::strcmp(argv[a], "--rects") == 0) {
            listRects = true;
        } else if (std::strcmp(argv[a], "--before") == 0 && a + 1 < argc) {
            for (char* p = argv[++a]; *p != '\0';) {
                const int bx = static_cast<int>(std::strtol(p, &p, 10));
                if (*p != ',')
                    break;
                const int by = static_cast<int>(std::strtol(p + 1, &p, 10));
                before.emplace_back(bx, by);
                if (*p == ',')
                    ++p;
            }
        } else {
            std::fprintf(stderr, "bench_xpaint: unknown argument %s\n", argv[a]);
            return 2;
        }
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_xpaint: cannot open the display\n");
        return 1;
    }
    void* damageLibrary = dlopen("libXdamage.so.1", RTLD_NOW);
    void* testLibrary = dlopen("libXtst.so.6", RTLD_NOW);
    auto damageQueryExtension =
        Symbol<Bool (*)(Display*, int*, int*)>(damageLibrary, "XDamageQueryExtension");
    auto damageQueryVersion =
        Symbol<Status (*)(Display*, int*, int*)>(damageLibrary, "XDamageQueryVersion");
    auto damageCreate = Symbol<XID (*)(Display*, Drawable, int)>(damageLibrary, "XDamageCreate");
    auto fakeButton = Symbol<int (*)(Display*, unsigned, Bool, unsigned long)>(
        testLibrary, "XTestFakeButtonEvent");

    int damageEvent = 0, damageError = 0, major = 1, minor = 1;
    if (!damageQueryExtension(display, &damageEvent, &damageError) ||
        !damageQueryVersion(display, &major, &minor)) {
        std::fprintf(stderr, "bench_xpaint: the X server has no damage extension\n");
        return 1;
    }
    for (Window w : windows)
        damageCreate(display, w, kReportRawRectangles);
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XSync(display, False);
    // The pointer's arrival repaints the control under it; that is no part of a click.
    std::vector<Rect> rects;
    DrawnUntil(display, damageEvent, Clock::now(), rects);

    std::vector<double> times;
    for (int i = 0; i < clicks; ++i) {
        if (!before.empty()) {
            const auto [bx, by] = before[static_cast<std::size_t>(i) % before.size()];
            XWarpPointer(display, None, window, 0, 0, 0, 0, bx, by);
            fakeButton(display, 1, True, 0);
            fakeButton(display, 1, False, 0);
            XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
            XFlush(display);
            DrawnUntil(display, damageEvent, Clock::now(), rects);
        }
        rects.clear();
        const Clock::time_point start = Clock::now();
        fakeButton(display, 1, True, 0);
        fakeButton(display, 1, False, 0);
        XFlush(display);
        const Clock::time_point last = DrawnUntil(display, damageEvent, start, rects);
        if (rects.empty()) {
            std::fprintf(stderr, "bench_xpaint: a click drew nothing in the window\n");
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::micro>(last - start).count());
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%.0f %.0f %.0f\n", sorted[sorted.size() / 2], sorted.front(), sorted.back());

    for (Window w : windows) {
        std::size_t count = 0;
        long pixels = 0;
        int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
        for (const Rect& r : rects) {
            if (r.window != w)
                continue;
            ++count;
            pixels += static_cast<long>(r.width) * r.height;
            left = std::min(left, r.x);
            top = std::min(top, r.y);
            right = std::max(right, r.x + r.width);
            bottom = std::max(bottom, r.y + r.height);
        }
        if (count == 0) {
            std::printf("window %lu: nothing drawn\n", w);
            continue;
        }
        std::printf("window %lu: %zu rectangles, %ld pixels, within %dx%d+%d+%d\n", w, count,
                    pixels, right - left, bottom - top, left, top);
        if (listRects)
            for (const Rect& r : rects)
                if (r.window == w)
                    std::printf("  %dx%d+%d+%d\n", r.width, r.height, r.x, r.y);
    }
    XCloseDisplay(display);
    return 0;
}
