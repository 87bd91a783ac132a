// Camera-group configuration documents from a center and base-camera preset documents: what the editor shows of an
// object reads back as that object, the document sent is an object with the typed name and without the center's
// own directories, and nothing too deep is ever parsed. A group configured with the document never has its camera
// name proposed for a new group.
#include "devices/CameraGroupNames.h"
#include "devices/DeviceForms.h"
#include "outside/OutsideJson.h"

#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString document = QString::fromUtf8(bytes.data(), int(bytes.size()));

    const rq6ui::VcamConfigView view = rq6ui::vcamConfigForEditing(document);
    if (!view.isObject) {
        FUZZ_CHECK(view.text == document);
    } else {
        const auto shown = rq6outside::parseJson(view.text.toStdString());
        FUZZ_CHECK(shown.is_object());
        for (const char *hidden : {"camera_id", "camera_name", "alg_params", "work_dir", "data_dir"})
            FUZZ_CHECK(!shown.contains(hidden));
        const rq6ui::VcamConfigApply apply = rq6ui::prepareVcamConfig(view.text, QStringLiteral("入口"));
        FUZZ_CHECK(apply.outcome == rq6ui::VcamConfigApply::Ready);
        const auto sent = rq6outside::parseJson(apply.document.toStdString());
        FUZZ_CHECK(sent.is_object() && sent.value("camera_name", std::string()) == "入口");
        for (const char *hidden : {"camera_id", "work_dir", "params_dir", "log_dir", "data_dir"})
            FUZZ_CHECK(!sent.contains(hidden));
    }
    const rq6ui::VcamConfigApply typed = rq6ui::prepareVcamConfig(document, QStringLiteral("A"));
    if (typed.outcome == rq6ui::VcamConfigApply::Ready)
        FUZZ_CHECK(rq6outside::parseJson(typed.document.toStdString()).is_object());

    algPlatform::GrpcTypes::VirtualCameraInfo group;
    group.config_json = bytes;
    const QString proposed = cameraGroupDefaults({group}, 50051).name;
    const auto config = rq6outside::parseJson(bytes);
    if (config.is_object() && config.contains("camera_name") && config["camera_name"].is_string())
        FUZZ_CHECK(QString::fromStdString(config["camera_name"].get<std::string>()).trimmed().toCaseFolded() !=
                   proposed.toCaseFolded());

    const rq6ui::TemplateEditorContent content = rq6ui::templateEditorContent(document);
    (void)content;
    (void)rq6ui::isQdsTemplate(document);
    if (rq6ui::isDispatchableTemplate(document.trimmed()))
        FUZZ_CHECK(!rq6outside::parseJson(document.trimmed().toStdString()).is_discarded());
    return 0;
}
