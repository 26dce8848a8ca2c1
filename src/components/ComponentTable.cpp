/*
 * Holds the fixed tables that drive the component check. A format index selects a list of
 * components, and each component then leads to its installer path or its name. The order inside a
 * list is the order of probing, and so also the order of the installer addresses that
 * missingComponentUrls returns.
 */
#include "components/ComponentTable.h"

#include <array>

namespace tessaly {

namespace {

using C = Component;

// DIVX-AVI and XVID-AVI need the same components.
constexpr std::array kAvi{C::MatroskaSplitter, C::SplitterPack, C::FfdshowDecoders};
// The kAvi list with the Xvid codec and the LAME encoder put in front.
constexpr std::array kXvidAvi{C::XvidCodec, C::LameEncoder, C::MatroskaSplitter, C::SplitterPack,
                              C::FfdshowDecoders};
constexpr std::array kMkv{C::MatroskaMuxer, C::MatroskaSplitter, C::SplitterPack,
                          C::FfdshowDecoders};
constexpr std::array kX264Mkv{C::X264Codec,        C::LameEncoder,  C::MatroskaMuxer,
                              C::MatroskaSplitter, C::SplitterPack, C::FfdshowDecoders};

}  // namespace

std::string FileVersion::text() const {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
           std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

// The spans refer to constant arrays that live as long as the program, so callers may keep them.
// An empty span is how callers recognize an unknown format.
std::span<const Component> componentsForFormat(uint32_t format) {
    switch (format) {
        case 0:
            return kAvi;  // AVI
        case 1:
            return kXvidAvi;  // DIVX-AVI
        case 2:
            return kMkv;  // MKV
        case 3:
            return kAvi;  // WMV
        case 4:
            return kX264Mkv;  // X264-MKV
        case 5:
            return kXvidAvi;  // XVID-AVI
        default:
            return {};
    }
}

// The paths lie in two folders, "/codecs/" and "/codec/", so the folder cannot be taken out as a
// common prefix. Each begins with the slash that joins it to the server address.
const char* installerPath(Component component) {
    switch (component) {
        case C::X264Codec:
            return "/codecs/x264vfw_17_1145bm_18747.exe";
        case C::XvidCodec:
            return "/codecs/Xvid-1.2.2-07062009.exe";
        case C::LameEncoder:
            return "/codecs/lameDS-3.98.2.exe";
        case C::MatroskaMuxer:
            return "/codecs/matroskamuxer_20040816.exe";
        case C::MatroskaSplitter:
            return "/codec/MatroskaSplitter.exe";
        case C::SplitterPack:
            return "/codec/SplitterPack_1_1.exe";
        case C::FfdshowDecoders:
            return "/codec/ffdshow-rev3026_20090705_xxl.exe";
    }
    // The switch has no default, which lets the compiler warn when a new component lacks a case.
    return "";
}

const char* componentName(Component component) {
    switch (component) {
        case C::X264Codec:
            return "x264 video codec";
        case C::XvidCodec:
            return "Xvid video codec";
        case C::LameEncoder:
            return "LAME MP3 encoder filter";
        case C::MatroskaMuxer:
            return "Matroska multiplexer filter";
        case C::MatroskaSplitter:
            return "Matroska splitter filter";
        case C::SplitterPack:
            return "splitter pack";
        case C::FfdshowDecoders:
            return "ffdshow decoders";
    }
    return "";
}

}  // namespace tessaly
