// Camera template files and editor texts: an imported template shown in the editor and started is the object that
// was imported, an editor text is sent as it stands, and neither reader throws or recurses past the nesting limit.
#include "batch/CameraTemplates.h"
#include "outside/OutsideJson.h"

#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), int(bytes.size()));

    std::string imported = "unchanged";
    bool reset = true;
    QString error;
    if (rq6batch::parseCameraTemplate(text, imported, reset, error)) {
        FUZZ_CHECK(rq6outside::parseJson(imported).is_object());
        const QString shown = rq6batch::indentedCameraTemplate(imported);
        std::string started;
        QString startError;
        FUZZ_CHECK(rq6batch::parseCameraParameterText(shown, started, startError));
        FUZZ_CHECK(started == imported);
    } else {
        FUZZ_CHECK(imported == "unchanged" && !error.isEmpty());
    }

    std::string sent = "unchanged";
    QString sendError;
    if (rq6batch::parseCameraParameterText(text, sent, sendError)) {
        // What is sent is the editor's object, unwrapped nowhere.
        const auto object = rq6outside::parseJson(text.toStdString());
        FUZZ_CHECK(object.is_object());
        FUZZ_CHECK(rq6outside::parseJson(sent) == object);
    } else {
        FUZZ_CHECK(sent == "unchanged" && !sendError.isEmpty());
    }
    (void)rq6batch::templateAsksForStreamReset(text);
    return 0;
}
