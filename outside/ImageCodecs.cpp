#include "outside/ImageCodecs.h"

#include <dlfcn.h>

#include <iostream>

namespace rq6outside {

namespace {

using DecodeFn = cv::Mat (*)(const cv::_InputArray &, int);
using EncodeFn = bool (*)(const std::string &, const cv::_InputArray &, std::vector<uchar> &, const std::vector<int> &);

struct Codecs {
    DecodeFn decode = nullptr;
    EncodeFn encode = nullptr;
    std::string problem;
};

// The library is named by the soname the build linked against, so the dynamic loader finds it exactly as it finds
// a linked library; the two symbols are cv::imdecode(InputArray, int) and
// cv::imencode(const String &, InputArray, std::vector<uchar> &, const std::vector<int> &) of OpenCV 4's C++ ABI.
const Codecs &codecs() {
    static const Codecs loaded = [] {
        Codecs c;
        void *library = dlopen(RQ6_IMGCODECS_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *why = dlerror();
            c.problem = std::string("image codecs not loaded: ") + (why ? why : RQ6_IMGCODECS_SONAME);
        } else {
            c.decode = reinterpret_cast<DecodeFn>(dlsym(library, "_ZN2cv8imdecodeERKNS_11_InputArrayEi"));
            c.encode = reinterpret_cast<EncodeFn>(dlsym(
                library, "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERSt"
                         "6vectorIhSaIhEERKSB_IiSaIiEE"));
            if (!c.decode || !c.encode)
                c.problem = std::string("image codecs not usable: ") + RQ6_IMGCODECS_SONAME +
                            " lacks cv::imdecode or cv::imencode";
        }
        // Said once, where a missing package shows: every image of the process fails the same way after this.
        if (!c.problem.empty()) std::cerr << c.problem << std::endl;
        return c;
    }();
    return loaded;
}

} // namespace

bool encodeImage(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out) {
    const Codecs &c = codecs();
    return c.encode && c.encode(extension, image, out, std::vector<int>());
}

cv::Mat decodeImageBytes(const cv::Mat &bytes, int flags) {
    const Codecs &c = codecs();
    return c.decode ? c.decode(bytes, flags) : cv::Mat();
}

std::string imageCodecsProblem() {
    return codecs().problem;
}

} // namespace rq6outside
