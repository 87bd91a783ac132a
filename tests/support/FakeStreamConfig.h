#pragma once

#include <memory>
#include <string>

namespace rq6test {

class FakeScene;

// How a camera group of the fake center fills its three live streams.
struct FakeStreamConfig {
    enum class ResultMode {
        Whole,    // every result as one message
        Chunked,  // every result with a payload as a header and data chunks
        Alternate // whole and chunked in turn, starting whole
    };

    int intervalMs = 100; // period of every stream of the group
    int width = 160;      // image size of depth, colour and result images
    int height = 120;
    // "depth16", "16uc1", "mono16": 16-bit millimetres; "depth32f", "32fc1": float metres; any other name (empty
    // included) carries 16-bit millimetres under that name, or float metres with floatDepth, as some cameras do.
    std::string depthFormat = "depth16";
    bool floatDepth = false;
    // "bgr8", "rgb8", "bgra8", "rgba8", "mono8", "gray8", "jpeg", "jpg", "png"; any other name carries bgr8 bytes.
    std::string rgbFormat = "bgr8";
    ResultMode resultMode = ResultMode::Whole;
    bool periodicResults = true; // false: results only on a trigger or when scripted
    int cloudRecordBytes = 16;   // 12, 16 or 32 bytes per result-cloud point
    int algorithmType = 1;
    std::string algorithmName = "Skidlens";
    int maxMessages = 0; // a stream call ends by itself (status OK) after this many messages; 0 = never
    // The boxes stand still: each camera's depth frame is drawn once per call and sent again with a new time stamp,
    // so that a benchmark measures the transport and the client rather than the drawing.
    bool stillScene = false;
    // Set: the depth frames (and, where the scene answers them, the results) come from this scene instead of the
    // boxes. Shared by the groups that were given it.
    std::shared_ptr<FakeScene> scene;
};

} // namespace rq6test
