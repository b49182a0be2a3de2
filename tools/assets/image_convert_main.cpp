// image_convert: converts a PNG picture into a ".image" file.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "image_file.h"

using namespace assets;

namespace {

// Name used as the prefix of every error message.
const char* kTool = "image_convert";

// The format list comes from color_format_names, so it lists every entry of the format table.
void help(FILE* out) {
    std::fprintf(out,
                 "usage: image_convert [--format FORMAT] [--stride BYTES] [--premultiplied] [--cpp NAME] IN.png OUT\n"
                 "\n"
                 "Converts a PNG picture into the device's binary image format.\n"
                 "  --format FORMAT   colour format, one of %s (default ARGB8888).\n"
                 "                    Indexed formats (I1 to I8) get a palette of the picture's colours,\n"
                 "                    reduced by median cut when it has more than the format holds;\n"
                 "                    alpha formats (A1 to A8) keep the picture's alpha alone.\n"
                 "                    ARGB8565 is drawn by this device's toolkit but not by LVGL 9.5.\n"
                 "  --stride BYTES    bytes per row of pixels (default: the smallest that holds a row)\n"
                 "  --premultiplied   store colours multiplied by their alpha and mark the image so\n"
                 "                    (formats with colours and alpha only)\n"
                 "  --cpp NAME        write C++ source of a built-in image descriptor NAME instead\n"
                 "                    of an image file\n"
                 "  --help            this text\n",
                 color_format_names().c_str());
}

// Exit status 2 marks a command-line mistake, apart from status 1, which fail returns for errors
// during conversion.
int usage(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    help(stderr);
    return 2;
}

} // namespace

// Options and the two file names may come in any order; a later --format or --stride replaces an
// earlier one.
int main(int argc, char** argv) {
    ImageOptions options;
    std::string cpp_name;
    std::vector<std::string> files;
    for(int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // --help exits 0 at once, even after other options.
        if(arg == "--help" || arg == "-h") {
            help(stdout);
            return 0;
        }
        if(arg == "--premultiplied") {
            options.premultiplied = true;
        } else if(arg == "--cpp") {
            if(i + 1 >= argc) return usage(arg + " needs a value");
            cpp_name = argv[++i];
            // A C++ identifier: not empty, no leading digit, only letters, digits and underscores.
            bool valid = !cpp_name.empty() && !std::isdigit(static_cast<unsigned char>(cpp_name[0]));
            for(char c : cpp_name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
            if(!valid) return usage("\"" + cpp_name + "\" is not a C++ name");
        } else if(arg == "--format" || arg == "--stride") {
            if(i + 1 >= argc) return usage(arg + " needs a value");
            const std::string value = argv[++i];
            // stride is filled only for --stride; --format writes straight into options.format.
            unsigned long stride = 0;
            if(arg == "--format" && !color_format_from_name(value, &options.format)) {
                return usage("unknown colour format \"" + value + "\"");
            }
            if(arg == "--stride") {
                // Zero is rejected because image_encode reads a stride of 0 as the smallest stride
                // that holds a row.
                if(!parse_unsigned(value, 0xFFFF, &stride) || stride == 0) {
                    return usage("stride \"" + value + "\" is not a number from 1 to 65535");
                }
                options.stride = static_cast<uint32_t>(stride);
            }
        } else if(arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    // The first positional argument is the input PNG and the second the output path.
    if(files.size() != 2) return usage("needs an input PNG and an output file");
    Picture picture;
    std::string error;
    if(!png_read(files[0], &picture, &error)) return fail(kTool, error);
    std::vector<uint8_t> image;
    if(!image_encode(picture, options, &image, &error)) return fail(kTool, files[0] + ": " + error);
    // With --cpp, the C++ source text replaces the encoded bytes and is written to the output path
    // instead.
    if(!cpp_name.empty()) {
        const std::string text = image_to_cpp(image, cpp_name);
        image.assign(text.begin(), text.end());
    }
    if(!write_file(files[1], image, &error)) return fail(kTool, error);
    return 0;
}
