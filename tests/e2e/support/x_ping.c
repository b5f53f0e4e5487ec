// Asks the X client that owns a window whether it has handled every X event sent to it so far:
// it sends the window a _NET_WM_PING and waits for the answer on the root window. GDK reads its
// next X event only once it has handled every event before it, and answers a ping as it reads it,
// so the answer comes after every key press or click sent to the window before the ping.
//   x_ping WINDOW [TIMEOUT_MS]  prints "handled", "gone" (no such window) or "no answer"
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int no_window = 0;

static int on_error(Display *display, XErrorEvent *error) {
  (void)display;
  if (error->error_code == BadWindow) no_window = 1;
  return 0;
}

static long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: x_ping WINDOW [TIMEOUT_MS]\n");
    return 2;
  }
  Window target = strtoul(argv[1], NULL, 0);
  long timeout_ms = argc > 2 ? atol(argv[2]) : 30000;
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  XSetErrorHandler(on_error);
  Window root = DefaultRootWindow(display);
  // The answer goes to the root window's SubstructureNotify listeners, which any client may be.
  XSelectInput(display, root, SubstructureNotifyMask);
  // A window its program is destroying (a dialog that has just been accepted) may take the ping and
  // go without answering it: its end is the answer then.
  XSelectInput(display, target, StructureNotifyMask);
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  // A stamp of its own, so that the window manager's pings and their answers are told apart.
  long stamp = (long)(getpid() & 0x7fffffff);
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)ping;
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = (long)target;
  XSendEvent(display, target, False, NoEventMask, &event);
  XSync(display, False);
  if (no_window) {
    puts("gone");
    return 0;
  }
  long end = now_ms() + timeout_ms;
  for (;;) {
    while (XPending(display)) {
      XEvent seen;
      XNextEvent(display, &seen);
      if (seen.type == DestroyNotify && seen.xdestroywindow.window == target) {
        puts("gone");
        return 0;
      }
      if (seen.type == ClientMessage && seen.xclient.message_type == protocols &&
          (Atom)seen.xclient.data.l[0] == ping && seen.xclient.data.l[1] == stamp &&
          (Window)seen.xclient.data.l[2] == target) {
        puts("handled");
        return 0;
      }
    }
    long left = end - now_ms();
    if (left <= 0) break;
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, left > 200 ? 200 : (int)left);
  }
  puts("no answer");
  return 0;
}
