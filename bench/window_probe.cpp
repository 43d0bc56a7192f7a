// window_probe: starts a program and measures when its first top-level window is
// mapped and when that window's picture stops changing (fully painted), then its
// resident memory. Used by startup.sh; built by it with the system compiler:
//   c++ -O2 -o window_probe window_probe.cpp -lX11
// Usage: window_probe [-s SETTLE_MS] [-t TIMEOUT_MS] [-o OUT.ppm] -- PROGRAM [ARGS...]
// Prints one line: "map_ms paint_ms rss_kib white_permille width height", or exits 1.
// The window is found by its _NET_WM_PID property, which GTK sets on every top-level.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the monotonic clock, which wall clock changes do not move, so only the difference of two
// calls has a meaning.
double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Asks for one CARDINAL item and accepts it only as a single 32-bit value. Anything else gives -1,
// which no child's pid equals, so such a window drops out of the search.
long window_pid(Display *dpy, Window w, Atom pid_atom) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data != nullptr && n == 1 && format == 32) {
        // Xlib returns format 32 data as an array of long, 8 bytes each on 64-bit Linux, so it is
        // read as unsigned long and not as uint32_t.
        pid = static_cast<long>(*reinterpret_cast<unsigned long *>(data));
    }
    // Freed apart from the test above, since the call can return a buffer even when its contents
    // were refused.
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

// The largest viewable child of the root whose _NET_WM_PID is pid, or 0.
Window find_window(Display *dpy, long pid, Atom pid_atom) {
    Window root_ret, parent, *kids = nullptr;
    unsigned int n = 0;
    Window best = 0;
    long best_area = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &kids, &n)) {
        return 0;
    }
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes a;
        // The size and visibility tests come first, so the property is asked for only on windows
        // that could count.
        if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable ||
            a.c_class != InputOutput || a.width < 50 || a.height < 50) {
            continue;
        }
        if (window_pid(dpy, kids[i], pid_atom) != pid) {
            continue;
        }
        long area = static_cast<long>(a.width) * a.height;
        // A program may own several windows: 800x600 (480000) beats 200x100 (20000), and of equal
        // areas the first one met stays.
        if (area > best_area) {
            best = kids[i];
            best_area = area;
        }
    }
    if (kids != nullptr) {
        XFree(kids);
    }
    return best;
}

// One picture reduced to numbers: main compares the hash from poll to poll and prints the other
// fields.
struct Shot {
    uint64_t hash = 0;
    long white = 0;
    long pixels = 0;
    int width = 0;
    int height = 0;
};

// Grabs the window's picture; hash of all pixels and the count of white ones.
bool grab(Display *dpy, Window w, Shot *shot, const char *save) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) {
        return false;
    }
    XImage *img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (img == nullptr) {
        return false;
    }
    uint64_t h = 1469598103934665603ULL;
    long white = 0;
    FILE *out = save != nullptr ? fopen(save, "wb") : nullptr;
    if (out != nullptr) {
        fprintf(out, "P6\n%d %d\n255\n", a.width, a.height);
    }
    // Rows are read directly when pixels are 32 bits wide and nothing is saved; otherwise
    // XGetPixel does the unpacking.
    const bool fast = img->bits_per_pixel == 32 && out == nullptr;
    for (int y = 0; y < a.height; y++) {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(img->data + y * img->bytes_per_line);
        for (int x = 0; x < a.width; x++) {
            // The mask leaves the 24 colour bits, so the unused top byte changes neither the hash
            // nor the white count.
            unsigned long p = (fast ? row[x] : XGetPixel(img, x, y)) & 0xFFFFFF;
            h = (h ^ p) * 1099511628211ULL;
            white += p == 0xFFFFFF;
            if (out != nullptr) {
                unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                        static_cast<unsigned char>(p >> 8),
                                        static_cast<unsigned char>(p)};
                fwrite(rgb, 1, 3, out);
            }
        }
    }
    if (out != nullptr) {
        fclose(out);
    }
    XDestroyImage(img);
    shot->hash = h;
    shot->white = white;
    shot->pixels = static_cast<long>(a.width) * a.height;
    shot->width = a.width;
    shot->height = a.height;
    return true;
}

// Returns the VmRSS figure in the kernel's unit of 1024 bytes, or -1 if the file cannot be opened
// or has no such line.
long rss_kib(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, "VmRSS:", 6) == 0) {
            kib = strtol(line + 6, nullptr, 10);
        }
    }
    fclose(f);
    return kib;
}

// nanosleep wants less than a second in tv_nsec, so 1500 ms is split into 1 s and 500,000,000 ns.
void sleep_ms(double ms) {
    timespec ts{static_cast<time_t>(ms / 1000),
                static_cast<long>((ms - 1000 * (long)(ms / 1000)) * 1e6)};
    nanosleep(&ts, nullptr);
}

} // namespace

int main(int argc, char **argv) {
    double settle = 1000;
    double timeout = 30000;
    const char *save = nullptr;
    int i = 1;
    for (; i < argc; i++) {
        if (strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            settle = atof(argv[++i]);
        } else if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
            timeout = atof(argv[++i]);
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            save = argv[++i];
        } else if (strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
    }
    if (i >= argc) {
        fprintf(stderr, "usage: window_probe [-s MS] [-t MS] [-o OUT.ppm] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        fprintf(stderr, "window_probe: no display\n");
        return 1;
    }
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    // Taken before fork, so the times include creating the process and loading the program.
    const double t0 = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[i], argv + i);
        // _exit skips the exit handlers and stdio buffers copied from the parent; the parent
        // notices the end through waitpid.
        _exit(127);
    }
    Window win = 0;
    double map_ms = -1;
    double last_change = -1;
    Shot last;
    int status = 0;
    bool ok = false;
    while (now_ms() - t0 < timeout) {
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "window_probe: %s exited before painting\n", argv[i]);
            return 1;
        }
        const double t = now_ms();
        if (win == 0) {
            win = find_window(dpy, child, pid_atom);
            if (win != 0) {
                map_ms = t - t0;
            }
        }
        Shot shot;
        if (win != 0 && grab(dpy, win, &shot, nullptr)) {
            // The first picture counts as a change. With a settle time of 1000, a last change at
            // 400 ms ends the loop at about 1400 ms and 400 is reported, so the wait itself is not
            // part of the result.
            if (last_change < 0 || shot.hash != last.hash) {
                last = shot;
                last_change = t - t0;
            } else if (t - t0 - last_change >= settle) {
                ok = true;
                break;
            }
        }
        sleep_ms(2);
    }
    // Must be read before the child is killed, as its memory figures vanish with it.
    long rss = rss_kib(child);
    if (ok && save != nullptr) {
        grab(dpy, win, &last, save);
    }
    kill(child, SIGTERM);
    // Gives the program up to 200 waits of 10 ms, about two seconds, to quit by itself.
    for (int k = 0; k < 200 && waitpid(child, &status, WNOHANG) == 0; k++) {
        sleep_ms(10);
    }
    // For a child already reaped above, waitpid returns -1 and not 0, so SIGKILL goes only to one
    // still running.
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    XCloseDisplay(dpy);
    if (!ok) {
        fprintf(stderr, "window_probe: no settled window within %.0f ms\n", timeout);
        return 1;
    }
    // White is given in thousandths by integer division: 120000 of 480000 pixels print as 250.
    printf("%.1f %.1f %ld %ld %d %d\n", map_ms, last_change, rss,
           last.pixels > 0 ? 1000 * last.white / last.pixels : 0, last.width, last.height);
    return 0;
}
