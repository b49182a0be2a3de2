// anim_pack: packs PNG frames, or a spinner it draws, into a ".anim" file.
#include <cstdio>
#include <string>

#include "anim_writer.h"
#include "cli.h"

using namespace assets;

namespace {

// Prefix of every error message the tool prints.
const char* kTool = "anim_pack";

// The size limits in the text come from the same constants the writer checks against.
void help(FILE* out) {
    std::fprintf(out,
                 "usage: anim_pack [options] --out FILE FRAME.png[:DURATION]...\n"
                 "       anim_pack [options] --out FILE --spinner SIZE [--frames N] [--color RRGGBB]\n"
                 "\n"
                 "Packs frames into the device's animation format.\n"
                 "  FRAME.png[:DURATION]  a frame and the display frames it stays (1 to 255, default 1);\n"
                 "                        all frames have the size of the first, at most %u x %u pixels\n"
                 "  --spinner SIZE        draw a ring spinner of SIZE x SIZE pixels instead\n"
                 "  --frames N            frames of the spinner, one display frame each (default 12)\n"
                 "  --color RRGGBB        colour of the spinner (default FFFFFF)\n"
                 "  --format rgb888|gray4 colour format of the stored frames (default rgb888)\n"
                 "  --encoding raw|rle|smallest\n"
                 "                        how frames are stored (default smallest: RLE where it is shorter)\n"
                 "  --fps N               display frames per second, 1 to 255 (default 10)\n"
                 "  --section NAME=FIRST-LAST\n"
                 "                        a named range of display frames (repeatable); \"default\",\n"
                 "                        the whole animation, is always there\n"
                 "  --help                this text\n",
                 kAnimMaxWidth, kAnimMaxHeight);
}

// Reports the message on stderr, prints the help there too, and gives exit status 2 for bad
// arguments.
int usage(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    help(stderr);
    return 2;
}

// Splits at the last '=', so the name itself may contain '='; the range splits at its first '-'.
// "intro=0-11" gives name intro, first 0, last 11, and "a=b=3-5" gives name "a=b".
bool parse_section(const std::string& text, AnimSection* section) {
    const size_t equals = text.rfind('=');
    if(equals == std::string::npos) return false;
    const std::string range = text.substr(equals + 1);
    const size_t dash = range.find('-');
    unsigned long first = 0, last = 0;
    if(dash == std::string::npos || !parse_unsigned(range.substr(0, dash), 0xFFFFFFFF, &first) ||
       !parse_unsigned(range.substr(dash + 1), 0xFFFFFFFF, &last)) {
        return false;
    }
    *section = {text.substr(0, equals), static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
    return true;
}

} // namespace

int main(int argc, char** argv) {
    AnimPlan plan;
    std::string out_path;
    // A spinner size of 0 means no spinner was asked for; 12 is the default frame count.
    unsigned long spinner = 0, spinner_frames = 12;
    // Opaque white, used unless --color is given.
    Rgba colour{255, 255, 255, 255};
    std::vector<std::string> frames;
    for(int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if(arg == "--help" || arg == "-h") {
            help(stdout);
            return 0;
        }
        // Any argument longer than one character that starts with '-' is an option and always
        // takes the next argument as its value, even an unknown one; a lone "-" counts as a frame
        // path.
        if(arg.size() > 1 && arg[0] == '-') {
            if(i + 1 >= argc) return usage(arg + " needs a value");
            const std::string value = argv[++i];
            unsigned long number = 0;
            if(arg == "--out") {
                out_path = value;
            } else if(arg == "--fps") {
                // Zero passes the range check but is refused separately.
                if(!parse_unsigned(value, 255, &number) || number == 0) return usage("--fps must be 1 to 255");
                plan.fps = static_cast<uint8_t>(number);
            } else if(arg == "--format") {
                if(value == "rgb888") plan.format = AnimFormat::Rgb888;
                else if(value == "gray4") plan.format = AnimFormat::Gray4;
                else return usage("unknown format \"" + value + "\" (rgb888 or gray4)");
            } else if(arg == "--encoding") {
                if(value == "raw") plan.encoding = AnimEncoding::Raw;
                else if(value == "rle") plan.encoding = AnimEncoding::Rle;
                else if(value == "smallest") plan.encoding = AnimEncoding::Smallest;
                else return usage("unknown encoding \"" + value + "\" (raw, rle or smallest)");
            } else if(arg == "--section") {
                AnimSection section;
                if(!parse_section(value, &section)) return usage("section \"" + value + "\" is not NAME=FIRST-LAST");
                plan.sections.push_back(section);
            } else if(arg == "--spinner") {
                if(!parse_unsigned(value, 255, &spinner) || spinner == 0) return usage("--spinner needs a size of 1 to 255");
            } else if(arg == "--frames") {
                if(!parse_unsigned(value, 255, &spinner_frames) || spinner_frames == 0) {
                    return usage("--frames must be 1 to 255");
                }
            } else if(arg == "--color") {
                unsigned long rgb = 0;
                char* end = nullptr;
                // Read as hexadecimal; it must be exactly six characters, all consumed. "FF8000"
                // gives red 255, green 128, blue 0.
                rgb = std::strtoul(value.c_str(), &end, 16);
                if(value.size() != 6 || *end != '\0') return usage("--color needs six hexadecimal digits");
                colour = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
            } else {
                return usage("unknown option " + arg);
            }
        } else {
            frames.push_back(arg);
        }
    }
    if(out_path.empty()) return usage("--out is required");
    // Exactly one source of frames: either PNG files or the drawn spinner.
    if(spinner != 0 && !frames.empty()) return usage("give frames or --spinner, not both");
    if(spinner == 0 && frames.empty()) return usage("no frames given");

    std::string error;
    if(spinner != 0) {
        // The frame list is empty here, so the loop below adds nothing to the drawn frames.
        plan.frames = anim_draw_spinner(static_cast<uint32_t>(spinner), static_cast<uint32_t>(spinner_frames), colour);
    }
    for(const std::string& item : frames) {
        AnimFrame frame;
        std::string path = item;
        // A duration is taken only after the last ':' with no '/' after it. "frames/a.png:3" gives
        // path frames/a.png and duration 3, while in "c:/x/a.png" the whole item is the path.
        const size_t colon = item.rfind(':');
        if(colon != std::string::npos && item.find('/', colon) == std::string::npos) {
            unsigned long duration = 0;
            if(!parse_unsigned(item.substr(colon + 1), 255, &duration) || duration == 0) {
                return usage("duration of \"" + item + "\" must be 1 to 255");
            }
            frame.duration = static_cast<uint8_t>(duration);
            path = item.substr(0, colon);
        }
        // Frames without a suffix keep the duration an AnimFrame starts with.
        if(!png_read(path, &frame.picture, &error)) return fail(kTool, error);
        plan.frames.push_back(std::move(frame));
    }
    std::vector<uint8_t> file;
    // The whole file is built in memory first, so nothing is written when the writer rejects the
    // plan.
    if(!anim_write(plan, &file, &error)) return fail(kTool, error);
    if(!write_file(out_path, file, &error)) return fail(kTool, error);
    return 0;
}
