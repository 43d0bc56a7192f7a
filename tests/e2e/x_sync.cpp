// Waits until a GTK program has handled every X event sent to it so far: sends its window
// the window manager's ping and waits for the answer. GDK answers a ping while it reads
// the event, and it reads the next event only once the one before has been dispatched,
// so the answer means every earlier key, click and focus change has been handled. The
// second round lets the idle work those handlers queued (redraws) run too.
//
//   x_sync WINDOW [SECONDS]    exit 0 when answered, 1 on time-out, 2 when WINDOW is gone

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

bool window_gone = false;

int note_error(Display *, XErrorEvent *error) {
    if (error->error_code == BadWindow)
        window_gone = true;
    return 0;
}

using Clock = std::chrono::steady_clock;

// Sends one ping carrying `token` and waits for its answer until `deadline`.
int ping(Display *display, Window window, long token, Clock::time_point deadline) {
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom ping_atom = XInternAtom(display, "_NET_WM_PING", False);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping_atom);
    event.xclient.data.l[1] = token;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    if (window_gone)
        return 2;
    int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                event.xclient.data.l[0] == static_cast<long>(ping_atom) &&
                event.xclient.data.l[1] == token)
                return 0;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return 1;
        pollfd wait_for{fd, POLLIN, 0};
        poll(&wait_for, 1, static_cast<int>(left.count() < 100 ? left.count() : 100));
        // A window that is destroyed meanwhile never answers.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || window_gone)
            return 2;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    Window window = std::strtoul(argv[1], nullptr, 0);
    double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 30.0;
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 2;
    XSetErrorHandler(note_error);
    // The answer goes to the root window for the window manager; anyone may listen.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000.0));
    int result = 0;
    for (long round = 1; round <= 2 && result == 0; ++round)
        result = ping(display, window, round, deadline);
    XCloseDisplay(display);
    return result;
}
