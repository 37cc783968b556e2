// x11-window: finds the viewable window with a name on $DISPLAY and acts on it.
//   wait TITLE SECONDS        waits until it is there; prints its size "WIDTHxHEIGHT"
//   shot TITLE OUT.png        writes its picture as PNG; prints its size
//   pixel TITLE X Y           prints the colour at a point of it as "R G B"
//   click TITLE X Y           clicks the left button there
//   move TITLE X Y            moves the pointer there
//   type TITLE TEXT           types printable ASCII text into it
//   key TITLE KEYSYM          presses and releases one key (for example Return)
//   raise TITLE               puts it above every other window
//   cover TITLE SECONDS       lays a white window of another program over it for that long,
//                             then takes it away (the window gets an expose of its whole area)
//   scroll TITLE X Y STEPS    turns the mouse wheel there, down for positive steps, up for negative
//   resize TITLE WIDTH HEIGHT sets its size as a window manager would
//   close TITLE               asks it to close as a window manager would (WM_DELETE_WINDOW)
//   gone TITLE SECONDS        waits until no such window is viewable
// Exit code 1 when there is no such window, 2 for a wrong command line.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "find_window.hpp"
#include "main/icon.hpp"

using x11::find_window;

namespace {

std::optional<quillmarsh::RgbaImage> picture(Display* display, Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    quillmarsh::RgbaImage out;
    out.width = static_cast<std::uint32_t>(attributes.width);
    out.height = static_cast<std::uint32_t>(attributes.height);
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            std::size_t at = (std::size_t(y) * out.width + std::size_t(x)) * 4;
            out.pixels[at] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
            out.pixels[at + 1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
            out.pixels[at + 2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
            out.pixels[at + 3] = 255;
        }
    }
    XDestroyImage(image);
    return out;
}

void pointer_to(Display* display, Window window, int x, int y) {
    // Another program's window (wine puts new ones at the top left) may lie over the point.
    XRaiseWindow(display, window);
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

void tap(Display* display, KeySym keysym) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return;
    bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
    KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    // Held for a while like a real key: the toolkit reads key states once per frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void print_size(Display* display, Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    std::printf("%dx%d\n", attributes.width, attributes.height);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string command = argv[1];
    std::string title = argv[2];
    XSetErrorHandler(x11::ignore_errors);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11-window: no display\n");
        return 1;
    }
    Window window = find_window(display, DefaultRootWindow(display), title);
    if (command == "gone" && argc == 4) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
        while (window && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            window = find_window(display, DefaultRootWindow(display), title);
        }
        XCloseDisplay(display);
        return window ? 1 : 0;
    }
    if (command == "wait" && argc == 4) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
        while (!window && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            window = find_window(display, DefaultRootWindow(display), title);
        }
    }
    if (!window) {
        std::fprintf(stderr, "x11-window: no viewable window named \"%s\"\n", title.c_str());
        return 1;
    }
    if (command == "wait" && argc == 4) {
        print_size(display, window);
    } else if (command == "shot" && argc == 4) {
        auto image = picture(display, window);
        auto png = image ? quillmarsh::encode_png(*image) : std::nullopt;
        if (!png) return 1;
        std::ofstream out(argv[3], std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        if (!out) return 1;
        print_size(display, window);
    } else if (command == "pixel" && argc == 5) {
        auto image = picture(display, window);
        auto x = static_cast<std::uint32_t>(std::atoi(argv[3]));
        auto y = static_cast<std::uint32_t>(std::atoi(argv[4]));
        if (!image || x >= image->width || y >= image->height) return 1;
        const auto* p = &image->pixels[(std::size_t(y) * image->width + x) * 4];
        std::printf("%u %u %u\n", p[0], p[1], p[2]);
    } else if (command == "click" && argc == 5) {
        pointer_to(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    } else if (command == "cover" && argc == 4) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        int root_x = 0, root_y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &root_x, &root_y, &child);
        // Unmanaged, so that no window manager moves it: it lies exactly over the window.
        XSetWindowAttributes cover{};
        cover.override_redirect = True;
        cover.background_pixel = WhitePixel(display, DefaultScreen(display));
        Window over = XCreateWindow(display, DefaultRootWindow(display), root_x, root_y,
                                    static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                                    0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWOverrideRedirect | CWBackPixel, &cover);
        XMapRaised(display, over);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(std::atof(argv[3]) * 1000)));
        XDestroyWindow(display, over);
        XSync(display, False);
    } else if (command == "move" && argc == 5) {
        pointer_to(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
    } else if (command == "raise" && argc == 3) {
        XRaiseWindow(display, window);
        XSync(display, False);
    } else if (command == "scroll" && argc == 6) {
        pointer_to(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
        int steps = std::atoi(argv[5]);
        unsigned button = steps < 0 ? 4 : 5;
        for (int i = 0; i < std::abs(steps); ++i) {
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    } else if (command == "type" && argc == 4) {
        for (const char* c = argv[3]; *c; ++c) tap(display, static_cast<KeySym>(static_cast<unsigned char>(*c)));
    } else if (command == "close" && argc == 3) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    } else if (command == "resize" && argc == 5) {
        XResizeWindow(display, window, static_cast<unsigned>(std::atoi(argv[3])), static_cast<unsigned>(std::atoi(argv[4])));
        XSync(display, False);
    } else if (command == "key" && argc == 4) {
        tap(display, XStringToKeysym(argv[3]));
    } else {
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
