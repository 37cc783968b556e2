// x11-shot TITLE OUT.png: finds the viewable window whose name is TITLE on $DISPLAY and writes
// its picture as PNG; then prints "WIDTHxHEIGHT". Exit code 1 when there is no such window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "main/icon.hpp"

namespace {

// Tries the older WM_NAME first and asks for _NET_WM_NAME only if that is missing or different.
// Either match must be exact, including case.
bool has_name(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    bool same = false;
    if (XFetchName(display, window, &name) && name) {
        same = title == name;
        XFree(name);
    }
    if (same) return true;
    // wine and GLFW also set the UTF-8 name.
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 bytes of the title are read. Xlib puts a
    // zero byte after the data, which lets it be compared as a C string.
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success && data) {
        same = title == reinterpret_cast<char*>(data);
        XFree(data);
    }
    return same;
}

// Searches depth first, testing a window before its children. A window that is not viewable or has
// another name is still descended into, since a match may lie below it. Returns 0, which is no
// valid window, when nothing matches.
Window find(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        has_name(display, window, title))
        return window;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    // XQueryTree lists children from bottom to top, so among siblings with the same name the
    // lowest one wins.
    for (unsigned int i = 0; i < count && !found; ++i) found = find(display, children[i], title);
    // The list is null for a window without children.
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11-shot TITLE OUT.png\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11-shot: no display\n");
        return 1;
    }
    Window window = find(display, DefaultRootWindow(display), argv[1]);
    if (!window) {
        std::fprintf(stderr, "x11-shot: no viewable window named \"%s\"\n", argv[1]);
        return 1;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return 1;
    quillmarsh::RgbaImage picture;
    picture.width = static_cast<std::uint32_t>(attributes.width);
    picture.height = static_cast<std::uint32_t>(attributes.height);
    // Four bytes per pixel; the cast makes the product a size_t instead of a 32-bit value.
    picture.pixels.resize(std::size_t(picture.width) * picture.height * 4);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            // Rows follow each other without padding: in a picture 100 wide, x = 2 and y = 1 give
            // (100 + 2) * 4 = 408.
            std::size_t at = (std::size_t(y) * picture.width + std::size_t(x)) * 4;
            // The fixed shifts go with masks of 0xff0000, 0xff00 and 0xff: pixel 0x336699 becomes
            // 51, 102, 153.
            picture.pixels[at] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
            picture.pixels[at + 1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
            picture.pixels[at + 2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
            // Alpha is set to opaque and not taken from the pixel value.
            picture.pixels[at + 3] = 255;
        }
    }
    // The pixels now live in picture and the size in a local struct, so neither the image nor the
    // display is needed below.
    XDestroyImage(image);
    XCloseDisplay(display);
    // Encoding comes before the file is opened, so a failure here leaves an existing output file
    // untouched.
    auto png = quillmarsh::encode_png(picture);
    if (!png) return 1;
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // Also catches a file that could not be opened, because writing to such a stream fails. The
    // size is printed only after this check.
    if (!out) return 1;
    std::printf("%dx%d\n", attributes.width, attributes.height);
    return 0;
}
