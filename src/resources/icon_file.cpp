// Writes the launcher's icon file, as --make-ico makes it, to the path given; the Windows build
// runs it to compile the icon into the launcher's resources.
#include <cstdio>
#include <string_view>

#include "main/icon.hpp"
#include "platform/fs.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qm-icon-file OUTPUT.ico\n", stderr);
        return 2;
    }
    auto file = quillmarsh::make_icon_file();
    if (!file) {
        std::fputs("qm-icon-file: the icon cannot be encoded\n", stderr);
        return 1;
    }
    std::string_view bytes(reinterpret_cast<const char*>(file->data()), file->size());
    auto written = quillmarsh::platform::write_file(argv[1], bytes);
    if (!written) {
        std::fprintf(stderr, "qm-icon-file: %s\n", written.error().text().c_str());
        return 1;
    }
    return 0;
}
